/*
 * Creates the application, then returns StartUp::Run's result as the exit code, using the default
 * deployment path.
 */
#include "deploymentsettings.h"
#include "startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    StartUp::IgnoreFileSizeSignal();
    QApplication app(argc, argv);
    StartUp startUp(DeploymentSettings::DefaultPath());
    return startUp.Run();
}

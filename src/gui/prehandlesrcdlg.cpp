/*
 * Constructs an empty dialog with default window flags.
 */
#include "prehandlesrcdlg.h"

PreHandleSrcDlg::PreHandleSrcDlg(QWidget *parent) : QDialog(parent, Qt::WindowFlags()) {}

PreHandleSrcDlg::~PreHandleSrcDlg() = default;

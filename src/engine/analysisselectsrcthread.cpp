#include "analysisselectsrcthread.h"

#include "analysisreports.h"
#include "jobowner.h"
#include "sizelookahead.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Files above this size are not put into a container.
constexpr qint64 kMaxFileSize = 104857600; // 100 MiB

// The key under which a folder is remembered while it is descended. A folder
// whose canonical path cannot be resolved falls back to its absolute path.
QString WalkKey(const QFileInfo &dirInfo)
{
    QString key = dirInfo.canonicalFilePath();
    if (key.isEmpty())
        key = dirInfo.absoluteFilePath();
    return key;
}

#ifdef Q_OS_LINUX
// Whether a failed look-up found that nothing is there: the path has gone,
// or it is a link that leads nowhere (to a missing target, through a file,
// round in a loop). Such an entry is left out like a broken link; any other
// failure means something is there that the walk cannot see.
bool Nowhere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}
#endif

} // namespace

AnalysisSelectSrcThread::AnalysisSelectSrcThread(const QStringList &srcList, JobOwner *owner)
    : StopableThread(owner->OwnerObject()), m_owner(owner), m_reports(new AnalysisReports(this)),
      m_srcList(srcList)
{
    m_owner->FileList().clear();
}

AnalysisSelectSrcThread::~AnalysisSelectSrcThread() = default;

void AnalysisSelectSrcThread::run()
{
    QStringList *fileList = &m_owner->FileList();
    {
        // Its threads serve this walk only and are joined before it ends.
        SizeLookAhead sizeLookAhead;
        m_sizeLookAhead = &sizeLookAhead;
        for (int i = 0; i < m_srcList.size(); ++i) {
            if (!CheckPoint())
                break;
            ExpandSource(m_srcList.at(i), fileList);
        }
        m_sizeLookAhead = nullptr;
    }
    emit Signal_QuitDialog();
}

void AnalysisSelectSrcThread::ExpandSource(QString path, QStringList *fileList)
{
    Expand(QFileInfo(path), fileList);
}

bool AnalysisSelectSrcThread::Expand(const QFileInfo &info, QStringList *fileList)
{
    if (!CheckPoint())
        return false;
#ifdef Q_OS_LINUX
    // Qt's resources (":/...") are no folders of the system: QDir lists them.
    if (info.isDir() && !info.filePath().startsWith(QLatin1Char(':'))) {
        // Listed as QDir lists it: under the path with one trailing
        // separator dropped.
        const QByteArray dirPath = QFile::encodeName(QDir(info.filePath()).path());
        return WalkFolder(AT_FDCWD, dirPath.constData(), dirPath, 0, fileList);
    }
#endif
    if (info.isDir())
        return WalkDir(info, fileList);

    if (!CheckPoint())
        return false;
#ifdef Q_OS_LINUX
    // A path that does not exist is passed over; one that cannot be looked
    // at (a folder on its way without search permission) is handed on.
    if (!info.exists() && !info.filePath().startsWith(QLatin1Char(':'))) {
        struct stat st;
        if (::stat(QFile::encodeName(info.filePath()).constData(), &st) != 0 && !Nowhere(errno))
            HandOn(info.filePath(), fileList);
        return true;
    }
#endif
    // A path that does not exist reads as size 0 and is passed over.
    const qint64 size = info.size();
    if (size == 0 || size > kMaxFileSize)
        return true;
    TakeFile(info.filePath(), size, fileList);
    return true;
}

#ifdef Q_OS_LINUX

bool AnalysisSelectSrcThread::s_entryTypesUnknown = false;

ssize_t (*AnalysisSelectSrcThread::s_readListing)(int, void *, size_t) = ::getdents64;

int (*AnalysisSelectSrcThread::s_lookUp)(int, const char *, struct stat *, int) = ::fstatat;

namespace {

// Folders deeper than this are read whole and closed before their entries
// are examined, which then go by their full path: a deep tree must not
// hold a descriptor per level.
constexpr int kHeldFolders = 64;

// What the listing tells of an entry, with what was looked up for it.
enum class Kind : unsigned char {
    Folder,
    File, // a plain file: its size is read when it is examined
    // A link to anything but a folder, or a file whose type had to be
    // looked up: its size is known from that.
    Sized,
    // Something is there that could not be looked at: handed on as it is.
    Unexamined,
};

struct Entry
{
    qsizetype native; // where the name's bytes start in the folder's name buffer
    int length;       // of the name, in bytes
    bool ascii;
    bool undecodable; // not UTF-8: it cannot be named as it is
    // The name in lower case, by which QDir sorts: an ASCII one in the
    // folder's buffer of lower-case bytes, any other in its buffer of wide
    // keys.
    qsizetype key;
    int keyLength;
    // The first eight bytes of an ASCII key, big-endian, zero-padded: one
    // comparison of these orders most pairs of names.
    quint64 head;
    qint64 size;
    Kind kind;
};

// The lower-case names of a folder, and their order: QString::compare of the
// names in lower case, which compares UTF-16 code units. ASCII names are kept
// and compared as bytes, which gives the same order for them.
struct Keys
{
    QByteArray ascii;
    QString wide;

    QLatin1StringView Ascii(const Entry &e) const
    {
        return {ascii.constData() + e.key, e.keyLength};
    }
    QStringView Wide(const Entry &e) const { return QStringView(wide).mid(e.key, e.keyLength); }

    int Compare(const Entry &a, const Entry &b) const
    {
        if (a.ascii && b.ascii) {
            // Names hold no zero byte, so the zero-padded heads order as the
            // keys' first eight bytes and, within them, their lengths do.
            if (a.head != b.head)
                return a.head < b.head ? -1 : 1;
            const int n = std::min(a.keyLength, b.keyLength);
            if (n > 8) {
                const int r = std::memcmp(ascii.constData() + a.key + 8,
                                          ascii.constData() + b.key + 8, size_t(n - 8));
                if (r != 0)
                    return r;
            }
            return a.keyLength - b.keyLength;
        }
        if (a.ascii)
            return -Wide(b).compare(Ascii(a));
        if (b.ascii)
            return Wide(a).compare(Ascii(b));
        return Wide(a).compare(Wide(b));
    }
};

// One folder being walked: its descriptor (or -1 once closed) and its path
// in the system's encoding, ending with "/".
struct Folder
{
    int fd;
    QByteArray prefix;
    int (*lookUp)(int at, const char *path, struct stat *st, int flags); // fstatat

    // The descriptor and path with which to reach an entry. An entry whose
    // whole path is too long for the system reaches nothing: QDir gave the
    // system whole paths, and it refused those.
    bool Reach(const char *name, int *at, QByteArray *scratch, const char **path) const
    {
        if (prefix.size() + qsizetype(std::strlen(name)) >= PATH_MAX)
            return false;
        if (fd >= 0) {
            *at = fd;
            *path = name;
        } else {
            *scratch = prefix + name;
            *at = AT_FDCWD;
            *path = scratch->constData();
        }
        return true;
    }

    // On failure errno says why; ENAMETOOLONG for a path past the limit.
    bool Stat(const char *name, int length, int flags, struct stat *st) const
    {
        if (fd >= 0 && prefix.size() + length < PATH_MAX)
            return lookUp(fd, name, st, flags) == 0;
        int at = AT_FDCWD;
        QByteArray scratch;
        const char *path = nullptr;
        if (!Reach(name, &at, &scratch, &path)) {
            errno = ENAMETOOLONG;
            return false;
        }
        return lookUp(at, path, st, flags) == 0;
    }
};

// After a failed look-up of an entry: listed, to be handed on, unless
// nothing is there.
bool Unexamined(Entry *entry)
{
    if (Nowhere(errno))
        return false;
    entry->kind = Kind::Unexamined;
    return true;
}

// Classifies an entry as QDir's default filter does: folders, files and
// links whose target exists are listed; devices, pipes, sockets and broken
// links are system entries and are not. Returns false for an entry that is
// not listed.
bool Classify(const Folder &folder, const char *name, int length, unsigned char type, Entry *entry)
{
    struct stat st;
    switch (type) {
    case DT_DIR:
        entry->kind = Kind::Folder;
        return true;
    case DT_REG:
        entry->kind = Kind::File;
        return true;
    case DT_LNK:
        break;
    case DT_BLK:
    case DT_CHR:
    case DT_FIFO:
    case DT_SOCK:
        return false;
    default:
        // The listing does not say: the entry itself is looked at.
        if (!folder.Stat(name, length, AT_SYMLINK_NOFOLLOW, &st))
            return Unexamined(entry);
        if (S_ISLNK(st.st_mode))
            break;
        if (S_ISDIR(st.st_mode)) {
            entry->kind = Kind::Folder;
            return true;
        }
        if (!S_ISREG(st.st_mode))
            return false;
        entry->kind = Kind::Sized;
        entry->size = qint64(st.st_size);
        return true;
    }
    // A link: what counts is its target, followed as far as it goes.
    if (!folder.Stat(name, length, 0, &st))
        return Unexamined(entry);
    entry->kind = S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Sized;
    entry->size = qint64(st.st_size);
    return true;
}

bool IsDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The plain files of a folder, whose sizes the walk looks up, in the order it
// meets them.
std::vector<quint32> PlainFiles(const std::vector<char> &names, const std::vector<Entry> &entries,
                                const std::vector<quint32> &order)
{
    std::vector<quint32> files;
    for (const quint32 index : order) {
        const Entry &entry = entries[index];
        if (entry.kind == Kind::File && !IsDotOrDotDot(names.data() + entry.native))
            files.push_back(index);
    }
    return files;
}

// The look-up of the size of plain file number i of files: the call the walk
// makes for it, following links. It reads only what the walk no longer
// changes, so that it can be made ahead of the walk on another thread.
SizeLookAhead::LookUp FileSizes(const Folder &folder, const std::vector<char> &names,
                                const std::vector<Entry> &entries, std::vector<quint32> files)
{
    return [&folder, &names, &entries, files = std::move(files)](qsizetype i) {
        const Entry &entry = entries[files[size_t(i)]];
        struct stat st;
        if (!folder.Stat(names.data() + entry.native, entry.length, 0, &st))
            return SizeLookAhead::Result{0, errno};
        return SizeLookAhead::Result{qint64(st.st_size), 0};
    };
}

} // namespace

bool AnalysisSelectSrcThread::WalkFolder(int at, const char *openPath, const QByteArray &nativePath,
                                         int depth, QStringList *fileList)
{
    // Entries are named as QDir names them: the folder's path, "/" unless
    // it ends with one, and the entry's name. That path ending with "/" is
    // also the name under which a folder that cannot be read is handed on.
    Folder folder{-1, nativePath, s_lookUp};
    if (!folder.prefix.endsWith('/'))
        folder.prefix.append('/');
    const QString prefix = QFile::decodeName(folder.prefix);

    folder.fd = ::openat(at, openPath, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) {
        if (!Nowhere(errno)) // not merely gone since it was listed
            HandOn(prefix, fileList);
        return true;
    }
    // Looking the folder up through itself needs the permission to search
    // it, as reaching any of its entries does: without that it is handed on
    // whole, not entry by entry.
    struct stat self;
    if (::fstatat(folder.fd, ".", &self, 0) != 0) {
        ::close(folder.fd);
        HandOn(prefix, fileList);
        return true;
    }
    const std::pair<quint64, quint64> id{quint64(self.st_dev), quint64(self.st_ino)};
    if (std::find(m_walkIds.begin(), m_walkIds.end(), id) != m_walkIds.end()) {
        ::close(folder.fd);
        return true; // a link back into a folder being walked
    }
    m_walkIds.push_back(id);

    // The whole listing first, in the order the system gives it, filtered
    // as QDir filters it: hidden entries are left out, "." and ".." stay.
    // Names that are not UTF-8, which QDir leaves out, stay too, to be
    // handed on. The names and their lower-case forms go into one buffer
    // each, so that a listing costs a few allocations, not a few per entry.
    std::vector<char> names;
    Keys keys;
    std::vector<Entry> entries;
    bool listed = true;
    {
        // On the heap and shared by all levels: the listing is read whole
        // before the walk goes deeper.
        if (m_listing.empty())
            m_listing.resize(32768);
        char *buffer = m_listing.data();
        for (;;) {
            const ssize_t n = s_readListing(folder.fd, buffer, m_listing.size());
            if (n < 0)
                listed = false;
            if (n <= 0)
                break;
            names.reserve(names.size() + size_t(n));
            keys.ascii.reserve(keys.ascii.size() + n);
            // An entry takes at least 24 bytes of the listing.
            entries.reserve(entries.size() + size_t(n) / 24);
            for (ssize_t pos = 0; pos < n;) {
                const auto *d = reinterpret_cast<const struct dirent64 *>(buffer + pos);
                pos += d->d_reclen;
                const char *name = d->d_name;
                if (name[0] == '\0' || (name[0] == '.' && !IsDotOrDotDot(name)))
                    continue;
                int length = 0;
                unsigned char high = 0;
                for (; name[length] != '\0'; ++length)
                    high |= static_cast<unsigned char>(name[length]);
                const bool ascii = high < 0x80;
                const bool undecodable = !ascii && !QByteArrayView(name, length).isValidUtf8();
                Entry entry{
                    qsizetype(names.size()), length, ascii, undecodable, 0, 0, 0, 0, Kind::File};
                const unsigned char type =
                    s_entryTypesUnknown ? static_cast<unsigned char>(DT_UNKNOWN) : d->d_type;
                if (!Classify(folder, name, length, type, &entry))
                    continue;
                names.insert(names.end(), name, name + length + 1);
                if (ascii) {
                    // What QString::toLower gives for ASCII text.
                    entry.key = keys.ascii.size();
                    entry.keyLength = length;
                    keys.ascii.resize(entry.key + length);
                    char *out = keys.ascii.data() + entry.key;
                    for (int i = 0; i < length; ++i) {
                        const char c = name[i];
                        out[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
                        if (i < 8)
                            entry.head |= quint64(static_cast<unsigned char>(out[i]))
                                          << (56 - 8 * i);
                    }
                } else {
                    const QString lower = QString::fromUtf8(name, length).toLower();
                    entry.key = keys.wide.size();
                    entry.keyLength = int(lower.size());
                    keys.wide.append(lower);
                }
                entries.push_back(entry);
            }
        }
    }
    if (!listed) {
        // What was read of a listing that failed midway is not all there is.
        ::close(folder.fd);
        m_walkIds.pop_back();
        HandOn(prefix, fileList);
        return true;
    }
    if (depth >= kHeldFolders) {
        ::close(folder.fd);
        folder.fd = -1;
    }

    // QDir's sort (QDir::Name | QDir::IgnoreCase): std::sort over the same
    // entries in the same order with the same comparison, so that names
    // that differ only in case come out in the same order as there too.
    std::vector<quint32> order(entries.size());
    for (quint32 i = 0; i < order.size(); ++i)
        order[i] = i;
    if (order.size() > 1) {
        std::sort(order.begin(), order.end(),
                  [&](quint32 a, quint32 b) { return keys.Compare(entries[a], entries[b]) < 0; });
    }

    bool goOn = true;
    {
        // The files' sizes are looked up ahead of this loop, which takes
        // them where it used to look them up.
        std::vector<quint32> files = PlainFiles(names, entries, order);
        const qsizetype fileCount = qsizetype(files.size());
        SizeLookAhead::Listing sizes(m_sizeLookAhead, fileCount,
                                     FileSizes(folder, names, entries, std::move(files)));
        for (const quint32 index : order) {
            if (!CheckPoint()) {
                goOn = false;
                break;
            }
            const Entry &entry = entries[index];
            const char *name = names.data() + entry.native;
            if (IsDotOrDotDot(name))
                continue;
            QString path;
            if (entry.ascii) {
                path = QString(prefix.size() + entry.length, Qt::Uninitialized);
                QChar *out = path.data();
                std::copy(prefix.cbegin(), prefix.cend(), out);
                out += prefix.size();
                for (int i = 0; i < entry.length; ++i)
                    out[i] = QLatin1Char(name[i]);
            } else {
                path = prefix + QString::fromUtf8(name, entry.length);
            }
            emit Signal_SetLabelText(path);

            if (!CheckPoint()) {
                goOn = false;
                break;
            }
            // What cannot be looked at, named or reached is handed on as it is,
            // for the job to refuse: a folder of them is not walked.
            if (entry.kind == Kind::Unexamined) {
                HandOn(path, fileList);
                continue;
            }
            if (entry.kind == Kind::Folder) {
                int childAt = AT_FDCWD;
                QByteArray scratch;
                const char *childPath = nullptr;
                if (entry.undecodable || !folder.Reach(name, &childAt, &scratch, &childPath)) {
                    HandOn(path, fileList);
                    continue;
                }
                if (!WalkFolder(childAt, childPath, folder.prefix + name, depth + 1, fileList)) {
                    goOn = false;
                    break;
                }
                continue;
            }
            if (!CheckPoint()) {
                goOn = false;
                break;
            }
            qint64 size = entry.size;
            if (entry.kind == Kind::File) {
                const SizeLookAhead::Result found = sizes.Next();
                if (found.error != 0) {
                    if (!Nowhere(found.error)) // not merely gone since the listing
                        HandOn(path, fileList);
                    continue;
                }
                size = found.size;
            }
            if (size == 0 || size > kMaxFileSize)
                continue;
            if (entry.undecodable)
                HandOn(path, fileList);
            else
                TakeFile(path, size, fileList);
        }
    } // no look-up is in hand past here: the folder may be closed

    if (folder.fd >= 0)
        ::close(folder.fd);
    m_walkIds.pop_back();
    return goOn;
}

#endif

bool AnalysisSelectSrcThread::WalkDir(const QFileInfo &dirInfo, QStringList *fileList)
{
    const QString key = WalkKey(dirInfo);
    if (m_walkPath.contains(key))
        return true; // a link back into a folder being walked
    m_walkPath.insert(key);

    // QDir's default filter and sort: no hidden or system entries, names
    // compared without case, folders and files interleaved. The entries'
    // QFileInfo objects are used as they come, so each entry is looked up
    // on disk at most once.
    const QFileInfoList entries = QDir(dirInfo.filePath()).entryInfoList();
    bool goOn = true;
    for (const QFileInfo &entry : entries) {
        if (!CheckPoint()) {
            goOn = false;
            break;
        }
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        emit Signal_SetLabelText(entry.filePath());
        if (!Expand(entry, fileList)) {
            goOn = false;
            break;
        }
    }

    m_walkPath.remove(key);
    return goOn;
}

void AnalysisSelectSrcThread::TakeFile(const QString &path, qint64 size, QStringList *fileList)
{
    m_owner->TotalSize() += static_cast<quint64>(size);
    fileList->append(path);
    emit Signal_SetLabelText(path);
    emit Signal_SetLabelText(m_fileCount);
    ++m_fileCount;
}

void AnalysisSelectSrcThread::HandOn(const QString &path, QStringList *fileList)
{
    TakeFile(path, 0, fileList);
}

void AnalysisSelectSrcThread::ListDirFiles(const QString &dirPath, QStringList *fileList)
{
    QDir dir(dirPath);
    if (!dir.exists())
        return;

    const QString key = WalkKey(QFileInfo(dirPath));
    if (m_walkPath.contains(key))
        return;
    m_walkPath.insert(key);

    dir.setFilter(QDir::Dirs | QDir::Files);
    dir.setSorting(QDir::DirsFirst);
    const QFileInfoList entries = dir.entryInfoList();
    const QStringList fileNames =
        dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::DirsFirst);

    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (entry.isDir()) {
            ListDirFiles(entry.filePath(), fileList);
            continue;
        }
        // Folders come first, so the first file starts the folder's files:
        // all of them are taken at once and the listing is done.
        for (const QString &fileName : fileNames) {
            const QString filePath = dir.path() + QLatin1Char('/') + fileName;
            fileList->append(filePath);
            emit Signal_SetLabelText(filePath);
            emit Signal_SetLabelText(m_fileCount);
            ++m_fileCount;
        }
        break;
    }

    m_walkPath.remove(key);
}

// A hive and its file. Every member is guarded by the registry's lock (registry.cpp), which is held around
// every call here; the file's own lock ("<file>.lock", an exclusive flock) is taken only under it.
//
// When to read the file again: the lock file holds a generation that every writer increments under that
// lock after its rename, so a change by any process is seen by the next call of every other (a number
// that only grows cannot collide the way inode, size and time can). A person's edit of the file, which
// takes no lock, is seen by its inode, size and modification time.
#pragma once

#include "registry_tree.h"

#include "win/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace win::registry
{
enum class HiveId
{
    LocalMachine,
    CurrentUser,
};

struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;

    bool operator==(const FileStamp&) const = default;
};

struct Hive
{
    Hive(HiveId i, std::u16string_view name) : id(i), rootName(name) {}

    HiveId id;
    std::u16string_view rootName;
    std::string path; // the file the tree was read from
    bool loaded = false;
    LONG fault = 0;        // ERROR_BADDB (does not parse) or ERROR_CANTREAD; the tree then stays as it was
    ParseFault faultDetail; // why a file that does not parse was refused
    FileStamp stamp;
    uint64_t generation = 0;
    FileForm form = kNewFileForm; // the form the file is written back in
    std::shared_ptr<Key> root = std::make_shared<Key>();
    std::string writeBuffer; // the text last written, kept for its capacity
    int lockFd = -1;
    bool lockWritable = false;
};

using RegistryFaultObserver = void (*)(const std::string& text);

Hive& hiveOf(HiveId id);
// "<file>: line 12: bad hex byte" for a hive whose file is refused; empty otherwise.
std::string faultText(const Hive& hive);
void tellFault(const Hive& hive);
void setFaultObserver(RegistryFaultObserver observer);
std::string hivePath(HiveId id);

// Brings the hive in step with its file: read on first use, when the settings name another file, and when
// its generation or the file changed. A tree read again is reconciled with the one in memory, so keys that
// handles hold stay theirs.
void refresh(Hive& hive);

// Applies change to the hive and writes the hive back, under the file's lock and after reading it again,
// so that a change made meanwhile by another process is kept. A file that does not parse is left alone.
LONG changeHive(Hive& hive, const std::function<LONG()>& change);
} // namespace win::registry

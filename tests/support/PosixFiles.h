#pragma once

#include <QString>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

// Special files the tests put where a regular file is expected. Windows has
// no FIFOs and no all-reading root: there these report false and the cases
// that need them are passed over.
inline bool MakeFifo(const QString &APath)
{
#ifdef _WIN32
  (void)APath;
  return false;
#else
  return mkfifo(APath.toLocal8Bit().constData(), 0600) == 0;
#endif
}

inline bool RunningAsRoot()
{
#ifdef _WIN32
  return false;
#else
  return geteuid() == 0;
#endif
}

// A file this process cannot read (not as root, who reads everything, and not
// on Windows, where the permission bits only set the read-only attribute).
inline bool CanMakeUnreadable()
{
#ifdef _WIN32
  return false;
#else
  return !RunningAsRoot();
#endif
}

// The file's inode number; 0 on Windows and when the file is missing. A file
// replaced by rename gets a new one.
inline unsigned long long FileInode(const QString &APath)
{
#ifdef _WIN32
  (void)APath;
  return 0;
#else
  struct stat info
  {};
  return ::stat(APath.toLocal8Bit().constData(), &info) == 0 ? static_cast<unsigned long long>(info.st_ino) : 0;
#endif
}

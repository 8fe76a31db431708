#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Whether the status of a path can be read: normally, whether anything of that name exists.
bool statReadable(const std::string& path);

// Creates a folder with its missing parents (0755); a folder that exists already is no error.
[[nodiscard]] Result<void> createFolders(const std::string& path);

// Creates or replaces a file (0644), with its missing parent folders, and writes all of bytes.
[[nodiscard]] Result<void> writeFile(const std::string& path, std::string_view bytes);

// The whole content of a file.
[[nodiscard]] Result<std::string> readFile(const std::string& path);

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a real folder, not a link to one
};

// The entries of a folder in ascending order of their names, byte by byte. A folder that cannot
// be listed gives the entries read so far, or none.
std::vector<FolderEntry> listFolder(const std::string& path);

// Removes a file; a file that is not there is no error.
[[nodiscard]] Result<void> removeFile(const std::string& path);

// Renames a file, replacing a file that stands at the new name; also renames a folder to a name
// that is free.
[[nodiscard]] Result<void> renameReplacing(const std::string& from, const std::string& to);

// Moves a file to the name of its backup, replacing the backup. Where another program can keep the
// move from happening (on Windows, by holding either file open without delete sharing), a failed
// move leaves both files as they were.
[[nodiscard]] Result<void> replaceBackup(const std::string& from, const std::string& backup);

// Creates or empties the file at path, writes bytes into it and flushes it to the disk before it
// closes it.
[[nodiscard]] Result<void> writeFileFlushed(const std::string& path, std::string_view bytes);

// Writes a folder's entries to the disk, so that the files created, renamed or removed in it so
// far survive a power cut.
[[nodiscard]] Result<void> flushFolder(const std::string& path);

// Writes a folder and everything below it to the disk: every file's content and every folder's
// entries.
[[nodiscard]] Result<void> flushTree(const std::string& path);

// Removes a file, or a folder with all its content; links are removed, never followed. A path
// that is not there is no error. Goes on past failures and gives the first.
[[nodiscard]] Result<void> removeTree(const std::string& path);

// Writes to the process's standard error; failures are ignored.
void writeStandardError(std::string_view bytes);

// A file opened for appending: created when missing (0644), every write going to its end, other
// processes free to read and write it meanwhile. Closed when the object goes.
class AppendFile {
 public:
  [[nodiscard]] static Result<AppendFile> open(const std::string& path);
  // Like open, but an existing file is emptied first.
  [[nodiscard]] static Result<AppendFile> create(const std::string& path);

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // One write call for all of bytes, so that a line lands whole.
  [[nodiscard]] Result<void> write(std::string_view bytes);
  // Like write, but gives how many bytes went into the file also when writing fails part-way.
  std::size_t writeCounted(std::string_view bytes, Result<void>& error);
  // Writes what the file holds so far to the disk, so that it survives a power cut.
  [[nodiscard]] Result<void> flush();
  // The file's size now.
  [[nodiscard]] Result<std::int64_t> size() const;
  // Closes the file now and gives the result of closing.
  [[nodiscard]] Result<void> close();
  // Like close, but first starts the file's bytes on their way to the disk without waiting for
  // them: a flush of a whole tree (flushTree) after many such files then finds most of them
  // written. Where the system writes out by itself (Windows), the same as close.
  [[nodiscard]] Result<void> closeWritingOut();

 private:
  AppendFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}

  std::intptr_t handle_ = -1;  // a file descriptor or a Windows handle; -1 for none
  std::string path_;           // named in error texts
};

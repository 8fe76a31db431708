/*
 * Opens an archive by path and hands the archive a source that owns the file handle and passes
 * positioned reads straight to it.
 */
#include "update/zip_reader.h"

#include "platform/input_file.h"

namespace {

// An archive on disk; its size is taken once, when it is opened.
class fileByteSource : public byteSource {
 public:
  fileByteSource(inputFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  std::uint64_t size() const override { return size_; }
  Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t n) override {
    return file_.readAt(offset, buffer, n);
  }

 private:
  inputFile file_;
  std::uint64_t size_;
};

}  // namespace

Result<zipArchive> zipArchive::openFile(const std::string& path) {
  Result<inputFile> file = inputFile::open(path);
  if (!file) return fail(file.error());
  // The size is asked for while this function still holds the handle; if that fails, the error is
  // returned and no archive is built.
  Result<std::uint64_t> size = file->size();
  if (!size) return fail(size.error());
  return open(std::make_unique<fileByteSource>(std::move(*file), *size));
}

/*
 * Builds an archive from a file on disk, given by path or already open. The path form only opens
 * the file and passes it on; the handle form takes the handle over and wraps it, with its size, as
 * the source the archive reads from.
 */
#include "zip/zip_reader.h"

#include "platform/input_file.h"

namespace {

// An archive on disk; its size is taken once, when it is opened.
class FileByteSource : public ByteSource {
 public:
  FileByteSource(InputFile file, std::uint64_t size) : file_(std::move(file)), size_(size) {}

  std::uint64_t size() const override { return size_; }
  [[nodiscard]] Result<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t n) override {
    return file_.readAt(offset, buffer, n);
  }

 private:
  InputFile file_;
  std::uint64_t size_;
};

}  // namespace

[[nodiscard]] Result<ZipArchive> ZipArchive::openFile(const std::string& path) {
  Result<InputFile> file = InputFile::open(path);
  if (!file) return fail(file.error());
  return openFile(std::move(*file));
}

[[nodiscard]] Result<ZipArchive> ZipArchive::openFile(InputFile file) {
  // The size must be taken before the handle is moved into the source.
  Result<std::uint64_t> size = file.size();
  if (!size) return fail(size.error());
  return open(std::make_unique<FileByteSource>(std::move(file), *size));
}

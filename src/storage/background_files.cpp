#include "storage/background_files.h"

#include <system_error>
#include <utility>

namespace storage {

BackgroundFiles::~BackgroundFiles() { wait(); }

void BackgroundFiles::wait() {
  if (writer_.joinable()) writer_.join();
}

bool BackgroundFiles::is_ordinary_file(const std::filesystem::path& path) {
  wait();
  return files_.is_ordinary_file(path);
}

ReadResult BackgroundFiles::read(const std::filesystem::path& path) {
  wait();
  return files_.read(path);
}

WriteResult BackgroundFiles::replace(const std::filesystem::path& path, std::string_view bytes) {
  wait();
  return files_.replace(path, bytes);
}

FileStamp BackgroundFiles::stamp(const std::filesystem::path& path) {
  wait();
  return files_.stamp(path);
}

void BackgroundFiles::begin_replace(const std::filesystem::path& path, std::string bytes) {
  wait();
  path_ = path;
  bytes_ = std::move(bytes);
  running_.store(true, std::memory_order_relaxed);
  try {
    writer_ = std::thread([this] { write(); });
  } catch (const std::system_error&) {
    write();  // no thread to be had: the replace is done here, as a plain file system does it
  }
}

void BackgroundFiles::write() {
  const WriteResult result = files_.replace(path_, bytes_);
  finished_ = {result, files_.stamp(path_)};
  std::string().swap(bytes_);
  running_.store(false, std::memory_order_release);
}

bool BackgroundFiles::replace_running() const { return running_.load(std::memory_order_acquire); }

FinishedReplace BackgroundFiles::finish_replace() {
  wait();
  return std::exchange(finished_, {});
}

}  // namespace storage

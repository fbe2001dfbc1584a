// One append to the store with the flush to disk that confirms it, against
// the same append without that flush, in the same run and directory: the
// median and 90th percentile time of an append in each, and the ratio.
//
//   store_append DIRECTORY [APPENDS]     (default 400 appends a variant)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/store.h"

namespace {

// The OS's calls, but the flush does nothing.
class NoSyncCalls final : public rt::StoreFileCalls {
 public:
  rt::OpenedFile Open(const std::string& path, int flags) override { return os_.Open(path, flags); }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return os_.Write(fd, data, size);
  }
  int Sync(int) override { return 0; }
  ssize_t ReadAt(int fd, void* data, std::size_t size, off_t offset) override {
    return os_.ReadAt(fd, data, size, offset);
  }
  int Truncate(int fd, off_t size) override { return os_.Truncate(fd, size); }
  int Close(int fd) override { return os_.Close(fd); }
  int RefreshDirectoryOf(const std::string& path) override { return os_.RefreshDirectoryOf(path); }

 private:
  rt::StoreFileCalls& os_ = rt::StoreFiles();
};

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[std::size_t(share * double(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: store_append DIRECTORY [APPENDS]\n", stderr);
    return 2;
  }
  const std::string store = std::string(argv[1]) + "/VIVAZU.DAT";
  const int appends = argc > 2 ? std::atoi(argv[2]) : 400;
  const std::string line =
      "Rumour has it the sysop keeps a second modem under the floor of the shed, just in case";
  NoSyncCalls no_sync;
  std::vector<double> with_sync;
  std::vector<double> without_sync;
  // The variants take turns, so both meet the same disk and load.
  for (int i = 0; i < appends * 2; ++i) {
    const bool sync = i % 2 == 0;
    if (!sync) rt::SetStoreFileCalls(&no_sync);
    const auto start = std::chrono::steady_clock::now();
    const int error = rt::AppendStoreLine(store, line);
    const auto end = std::chrono::steady_clock::now();
    rt::SetStoreFileCalls(nullptr);
    if (error != 0) {
      std::fprintf(stderr, "store_append: %s: DOS error %d\n", store.c_str(), error);
      return 1;
    }
    (sync ? with_sync : without_sync)
        .push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::printf("%-16s %10s %10s\n", "append", "median us", "p90 us");
  std::printf("%-16s %10.1f %10.1f\n", "with fdatasync", Percentile(with_sync, 0.5),
              Percentile(with_sync, 0.9));
  std::printf("%-16s %10.1f %10.1f\n", "without", Percentile(without_sync, 0.5),
              Percentile(without_sync, 0.9));
  std::printf("ratio of medians %.1f\n",
              Percentile(with_sync, 0.5) / Percentile(without_sync, 0.5));
  unlink(store.c_str());
  return 0;
}

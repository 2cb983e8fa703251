// The memory a session's processes take together, each physical page counted once however many
// of them map it, read from /proc/PID/pagemap (needs root for the page frame numbers). Unlike the
// PSS sum it does not depend on what else runs on the machine: a library page shared with
// another program still counts in full. bench/app.sh prints it beside the PSS sum.
//
//   bench_footprint SID     prints "footprint KIB" then, per process, "PID COMM resident KIB own KIB"
//                           (own: pages no other process of the session maps)
#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Process {
  long pid;
  std::string comm;
  std::vector<std::uint64_t> frames;  // page frame numbers of its resident pages
};

long session_of(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  long ppid, pgrp, session;
  if (!(rest >> state >> ppid >> pgrp >> session)) return -1;
  return session;
}

// The resident pages of one process: every mapping with resident pages (from smaps), looked up
// page by page in pagemap.
bool read_frames(Process& p) {
  const std::string dir = "/proc/" + std::to_string(p.pid);
  std::ifstream smaps(dir + "/smaps");
  const int pagemap = open((dir + "/pagemap").c_str(), O_RDONLY);
  if (!smaps || pagemap < 0) return false;
  const long page = sysconf(_SC_PAGESIZE);
  std::string line;
  std::uint64_t start = 0, end = 0;
  std::vector<std::uint64_t> entries;
  while (std::getline(smaps, line)) {
    unsigned long long a, b;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
      start = a;
      end = b;
      continue;
    }
    unsigned long kib;
    if (std::sscanf(line.c_str(), "Rss: %lu kB", &kib) != 1 || kib == 0) continue;
    const std::uint64_t pages = (end - start) / static_cast<std::uint64_t>(page);
    entries.resize(pages);
    const off_t offset = static_cast<off_t>(start / static_cast<std::uint64_t>(page) * 8);
    const ssize_t got = pread(pagemap, entries.data(), pages * 8, offset);
    if (got < 0) continue;
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(got) / 8; ++i) {
      const std::uint64_t e = entries[i];
      if (e & (1ULL << 63)) p.frames.push_back(e & ((1ULL << 55) - 1));  // present: bits 0-54 hold the frame
    }
  }
  close(pagemap);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_footprint SID\n");
    return 1;
  }
  const long sid = std::atol(argv[1]);
  std::vector<Process> procs;
  DIR* proc = opendir("/proc");
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const long pid = std::atol(e->d_name);
    if (session_of(pid) != sid) continue;
    Process p{pid, {}, {}};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, p.comm);
    if (read_frames(p)) procs.push_back(std::move(p));
  }
  if (proc) closedir(proc);
  std::unordered_map<std::uint64_t, int> users;  // frame → how many processes map it
  for (auto& p : procs) {
    std::sort(p.frames.begin(), p.frames.end());
    p.frames.erase(std::unique(p.frames.begin(), p.frames.end()), p.frames.end());
    for (auto f : p.frames) ++users[f];
  }
  if (!users.empty() && users.begin()->first == 0 && users.size() == 1) {
    std::fprintf(stderr, "bench_footprint: page frames read as 0 (needs root)\n");
    return 1;
  }
  const long kib = sysconf(_SC_PAGESIZE) / 1024;
  std::printf("footprint %zu\n", users.size() * static_cast<size_t>(kib));
  for (const auto& p : procs) {
    size_t own = 0;
    for (auto f : p.frames) own += users[f] == 1;
    std::printf("%ld %s resident %zu own %zu\n", p.pid, p.comm.c_str(), p.frames.size() * static_cast<size_t>(kib),
                own * static_cast<size_t>(kib));
  }
  return 0;
}

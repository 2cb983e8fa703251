// The memory a session's processes take together, each physical page counted once however many
// of them map it, read from /proc/PID/pagemap (needs root for the page frame numbers). Unlike the
// PSS sum it does not depend on what else runs on the machine: a library page shared with
// another program still counts in full. bench/app.sh prints it beside the PSS sum.
//
//   bench_footprint SID     prints "footprint KIB" then, per process, "PID COMM resident KIB own KIB"
//                           (own: pages no other process of the session maps), then "part KIB NAME"
//                           per part of the footprint: a mapped file (by its name), or a process's
//                           anonymous memory, heap or stack ("web anonymous"); a page mapped by
//                           several processes counts once, in the first part found
#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Process {
  long pid;
  std::string comm;
  std::vector<std::uint64_t> frames;  // page frame numbers of its resident pages
  std::vector<std::string> parts;     // for each frame, the part of the footprint it belongs to
};

// The role of a process in the app's session, the same for the app and the floor.
std::string role_of(const Process& p, long sid) {
  if (p.pid == sid) return "host";
  if (p.comm.rfind("WebKitWebProces", 0) == 0) return "web";
  if (p.comm.rfind("WebKitNetworkPr", 0) == 0) return "network";
  return p.comm;
}

// The part a mapping's pages belong to: a file by its base name, anything else by the role.
std::string part_of(const std::string& smaps_header, const std::string& role) {
  // "start-end perms offset dev inode   name"
  std::istringstream fields(smaps_header);
  std::string range, perms, offset, dev, inode, name;
  fields >> range >> perms >> offset >> dev >> inode;
  std::getline(fields, name);
  name.erase(0, name.find_first_not_of(' '));
  if (name.empty()) return role + " anonymous";
  if (name[0] == '/') {
    if (name.rfind("/memfd:", 0) == 0) return role + " shared memory";
    return name.substr(name.rfind('/') + 1);
  }
  return role + " " + name;
}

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
bool read_frames(Process& p, const std::string& role) {
  const std::string dir = "/proc/" + std::to_string(p.pid);
  std::ifstream smaps(dir + "/smaps");
  const int pagemap = open((dir + "/pagemap").c_str(), O_RDONLY);
  if (!smaps || pagemap < 0) return false;
  const long page = sysconf(_SC_PAGESIZE);
  std::string line;
  std::uint64_t start = 0, end = 0;
  std::string part;
  std::vector<std::uint64_t> entries;
  while (std::getline(smaps, line)) {
    unsigned long long a, b;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2 && line.find(':') > line.find(' ')) {
      start = a;
      end = b;
      part = part_of(line, role);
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
      if (e & (1ULL << 63)) {  // present: bits 0-54 hold the frame
        p.frames.push_back(e & ((1ULL << 55) - 1));
        p.parts.push_back(part);
      }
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
    Process p{pid, {}, {}, {}};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, p.comm);
    if (read_frames(p, role_of(p, sid))) procs.push_back(std::move(p));
  }
  if (proc) closedir(proc);
  // The session leader (the host) first, so a page it shares is counted in its part.
  std::stable_sort(procs.begin(), procs.end(),
                   [sid](const Process& a, const Process& b) { return (a.pid == sid) > (b.pid == sid); });
  std::unordered_map<std::uint64_t, std::string> part_of_frame;  // frame → the first part it was found in
  for (const auto& p : procs) {
    for (std::size_t i = 0; i < p.frames.size(); ++i) part_of_frame.emplace(p.frames[i], p.parts[i]);
  }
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
  std::map<std::string, std::size_t> parts;
  for (const auto& [frame, part] : part_of_frame) parts[part] += static_cast<std::size_t>(kib);
  for (const auto& [part, size] : parts) std::printf("part %zu %s\n", size, part.c_str());
  return 0;
}

// The app with its start-up followed step by step, for bench/app.sh: the product's own start-up,
// plugins, router and window, and beside them the host's steps and the page's start-up marks
// (ui/shell/startupMarks.ts), all written to a file once the first page has drawn its data.
// Benchmark builds only.
//
//   bench_app_marks MARKS_FILE [PAGE_FILE]
//
// MARKS_FILE: one line per step, "EPOCH_MS host|page STEP", in milliseconds of the system clock
// (the page's times are its time origin plus its own clock), written whole under a temporary name
// and renamed into place. PAGE_FILE, when given: the first page as the window drew it with its
// data, as plain markup (the document with its scripts taken out and its style sheets written in),
// the benchmark's second floor.
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "larkspan/shell/ipc.hpp"
#include "startup.hpp"

namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Waits for the page's last start-up mark, then answers every step the page's timeline holds.
constexpr const char* PAGE_SCRIPT = R"js(
const last = 'larkspan:page data painted';
const has = () => performance.getEntriesByName(last).length > 0;
if (!has()) {
  await new Promise((done) => {
    const watch = new PerformanceObserver(() => {
      if (has()) { watch.disconnect(); done(); }
    });
    watch.observe({ type: 'mark' });
  });
}
const at = (t) => performance.timeOrigin + t;
const steps = [];
const nav = performance.getEntriesByType('navigation')[0];
if (nav) {
  for (const k of ['fetchStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd']) {
    if (nav[k] > 0) steps.push([at(nav[k]), 'document ' + k]);
  }
}
for (const r of performance.getEntriesByType('resource')) {
  const name = new URL(r.name).pathname;
  steps.push([at(r.startTime), name + ' fetch started'], [at(r.responseEnd), name + ' fetched']);
}
for (const p of performance.getEntriesByType('paint')) steps.push([at(p.startTime), p.name]);
for (const m of performance.getEntriesByType('mark')) {
  if (m.name.startsWith('larkspan:')) steps.push([at(m.startTime), m.name.slice('larkspan:'.length)]);
}
let page = null;
if (capture) {
  const doc = document.documentElement.cloneNode(true);
  for (const e of doc.querySelectorAll('script, link')) e.remove();
  const style = document.createElement('style');
  style.textContent = [...document.styleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join('\n')).join('\n');
  doc.querySelector('head').append(style);
  page = '<!DOCTYPE html>\n' + doc.outerHTML;
}
return { steps, page };
)js";

std::vector<std::pair<double, std::string>> host_steps;
std::string marks_file;
std::string page_file;

void write_whole(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  std::ofstream(partial, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::rename(partial, path);
}

void take_page_answer(const std::string& answer) {
  std::string out;
  char line[64];
  for (const auto& [t, step] : host_steps) {
    std::snprintf(line, sizeof line, "%.3f host ", t);
    out += line + step + "\n";
  }
  try {
    const auto value = lark::shell::json::parse(answer);
    if (value.contains("error")) throw std::runtime_error(value["error"].get<std::string>());
    for (const auto& s : value.at("steps")) {
      std::snprintf(line, sizeof line, "%.3f page ", s.at(0).get<double>());
      out += line + s.at(1).get<std::string>() + "\n";
    }
    if (!page_file.empty() && value.at("page").is_string()) write_whole(page_file, value["page"].get<std::string>());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_app_marks: the page's marks: %s\n", e.what());
  }
  write_whole(marks_file, out);
}

void marks_main() {
  lark::app::RunOptions options;
  options.observer.step = [](const std::string& step) { host_steps.emplace_back(now_ms(), step); };
  options.observer.page_script =
      std::string("const capture = ") + (page_file.empty() ? "false" : "true") + ";\n" + PAGE_SCRIPT;
  options.observer.page_answer = &take_page_answer;
  lark::app::run(options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_app_marks MARKS_FILE [PAGE_FILE]\n");
    return 1;
  }
  marks_file = argv[1];
  if (argc == 3) page_file = argv[2];
  return lark::app::entry_main(argc, argv, &marks_main);
}

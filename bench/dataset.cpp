// Writes a database for the benchmarks through the app's own SQL layer (migrations included).
//   bench_dataset DIR        DIR/larkspan.db with a business profile, so the app opens on the Dashboard
#include <cstdio>
#include <filesystem>

#include "local_db.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_dataset DIR\n");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  lark::bench::LocalDb db(dir);
  auto check = [](const lark::shell::Result& r) {
    if (!r.ok) {
      std::fprintf(stderr, "bench_dataset: %s\n", r.error.c_str());
      std::exit(1);
    }
  };
  check(db.call("plugin:sql|load", {{"db", lark::app::DATABASE_URL}}));
  check(db.sql("execute",
               "INSERT INTO company_profile (id, business_name, contact_name, email) VALUES (1, $1, $2, $3) "
               "ON CONFLICT (id) DO UPDATE SET business_name = excluded.business_name",
               {"Sam Rivera Audio", "Sam Rivera", "sam@rivera-audio.test"}));
  return 0;
}

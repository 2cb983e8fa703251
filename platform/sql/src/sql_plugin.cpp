#include "larkspan/sql/sql_plugin.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "connection.hpp"
#include "larkspan/runtime/runtime.hpp"
#include "larkspan/shell/args.hpp"
#include "migrate.hpp"
#include "pool.hpp"

namespace lark::sql {

struct SqlPlugin::Impl {
  PoolOptions options;
  std::filesystem::path config_dir;

  // Loads of a new file wait for the one that creates it, so none sees it half made.
  std::mutex create_mutex;

  // Lists not yet run, by URL: the first "load" of a URL takes its list out.
  std::mutex pending_mutex;
  MigrationMap pending;

  mutable std::shared_mutex pools_mutex;
  std::map<std::string, std::shared_ptr<Pool>> pools;

  std::shared_ptr<Pool> pool_for(const std::string& db) const {
    std::shared_lock lock(pools_mutex);
    auto it = pools.find(db);
    if (it == pools.end()) throw Error("database " + db + " not loaded");
    return it->second;
  }

  // A "load" still running: calls for its URL that arrive meanwhile wait for it rather than fail
  // with "not loaded", so the page can send its first reads in the same turn as the load. A call
  // is queued here only when it arrived after the load (the window hands them over in order).
  struct Loading {
    std::mutex mutex;
    bool done = false;
    std::string failure;  // the load's error text; empty when it succeeded
    std::vector<std::function<void(const std::string& failure)>> waiting;
  };
  std::mutex loading_mutex;
  std::map<std::string, std::shared_ptr<Loading>> loading;

  std::shared_ptr<Loading> begin_load(const std::string& db) {
    auto entry = std::make_shared<Loading>();
    std::lock_guard lock(loading_mutex);
    loading[db] = entry;
    return entry;
  }

  void end_load(const std::string& db, const std::shared_ptr<Loading>& entry, std::string failure) {
    {
      std::lock_guard lock(loading_mutex);
      if (auto it = loading.find(db); it != loading.end() && it->second == entry) loading.erase(it);
    }
    std::vector<std::function<void(const std::string&)>> waiting;
    {
      std::lock_guard lock(entry->mutex);
      entry->done = true;
      entry->failure = std::move(failure);
      waiting.swap(entry->waiting);
    }
    for (auto& then : waiting) then(entry->failure);
  }

  // Runs `then` once the load of `db` in progress has ended, or at once when none is.
  void after_load(const std::string& db, std::function<void(const std::string& failure)> then) {
    std::shared_ptr<Loading> entry;
    {
      std::lock_guard lock(loading_mutex);
      if (auto it = loading.find(db); it != loading.end()) entry = it->second;
    }
    if (entry) {
      std::unique_lock lock(entry->mutex);
      if (!entry->done) {
        entry->waiting.push_back(std::move(then));
        return;
      }
    }
    then(std::string());
  }

  std::string load(const std::string& db);
  shell::json close(const shell::json& args);
};

namespace {

std::string invalid_url(const std::string& db) { return "invalid connection url: " + db; }

// The file name of a URL stays inside the configuration folder.
bool confined(const std::filesystem::path& name) {
  if (name.empty() || name.has_root_path()) return false;
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  return true;
}

std::string text_arg(const shell::json& args, const char* key, std::string_view command) {
  if (!args.is_object() || !args.contains(key)) throw Error(shell::missing_key_text(key, command));
  const auto& v = args[key];
  if (!v.is_string()) {
    throw Error(
        shell::invalid_args_text(key, command, "invalid type: " + std::string(v.type_name()) + ", expected a string"));
  }
  return v.get<std::string>();
}

shell::json values_arg(const shell::json& args, std::string_view command) {
  if (!args.is_object() || !args.contains("values") || args["values"].is_null()) return shell::json::array();
  const auto& v = args["values"];
  if (!v.is_array()) {
    throw Error(shell::invalid_args_text("values", command,
                                         "invalid type: " + std::string(v.type_name()) + ", expected a list"));
  }
  return v;
}

// The `statements` of "batch": a list of {"query": text, "values": list (may be absent)}.
std::vector<BatchStatement> statements_arg(const shell::json& args, std::string_view command) {
  if (!args.is_object() || !args.contains("statements")) throw Error(shell::missing_key_text("statements", command));
  const auto& list = args["statements"];
  const auto refuse = [&](const std::string& reason) {
    return Error(shell::invalid_args_text("statements", command, reason));
  };
  if (!list.is_array()) throw refuse("invalid type: " + std::string(list.type_name()) + ", expected a list");
  std::vector<BatchStatement> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& s = list[i];
    const std::string at = "statement " + std::to_string(i) + ": ";
    if (!s.is_object()) throw refuse(at + "invalid type: " + std::string(s.type_name()) + ", expected an object");
    if (!s.contains("query") || !s["query"].is_string()) throw refuse(at + "expected a text `query`");
    shell::json values = shell::json::array();
    if (s.contains("values") && !s["values"].is_null()) {
      if (!s["values"].is_array())
        throw refuse(at + "invalid type: " + std::string(s["values"].type_name()) + ", expected a list");
      values = s["values"];
    }
    out.push_back({s["query"].get<std::string>(), std::move(values)});
  }
  return out;
}

}  // namespace

std::string SqlPlugin::Impl::load(const std::string& db) {
  const auto colon = db.find(':');
  if (colon == std::string::npos || db.compare(0, colon, "sqlite") != 0) throw Error(invalid_url(db));
  const std::filesystem::path name(db.substr(colon + 1));
  if (!confined(name)) throw Error(invalid_url(db));
  if (config_dir.empty()) throw Error("the per-user configuration folder is not known");

  std::error_code ec;
  std::filesystem::create_directories(config_dir, ec);
  if (ec) throw Error("could not create the folder " + config_dir.string() + ": " + ec.message());
  const std::filesystem::path file = config_dir / name;

  std::shared_ptr<Pool> pool;
  {
    std::lock_guard lock(create_mutex);
    const auto status = std::filesystem::status(file, ec);
    const bool missing = !std::filesystem::exists(status);
    // A first start on a full disk can leave the file with no bytes at all: it is as new.
    const bool empty = std::filesystem::is_regular_file(status) && std::filesystem::file_size(file, ec) == 0 && !ec;
    if (missing || empty) {
      // A new file is made in WAL mode before the schema goes in; the mode stays with the file.
      Connection creator(file, missing, config_dir);
      creator.run_script("PRAGMA journal_mode = WAL;");
    }
    pool = Pool::open(file, config_dir, options);
  }

  try {
    auto lease = pool->acquire();
    // SQLite opens a file it may not write read-only without a word; every write would then
    // fail while the records still showed, so such a file is refused here.
    if (sqlite3_db_readonly(lease->handle(), "main") == 1) throw Error(database_error_text(SQLITE_READONLY));
  } catch (...) {
    pool->close();
    throw;
  }

  {
    std::lock_guard lock(pending_mutex);
    auto node = pending.extract(db);
    if (!node.empty()) {
      try {
        auto lease = pool->acquire();
        run_migrations(*lease, node.mapped());
      } catch (...) {
        // Kept for the next "load", which then meets the same failure until the file is fixed.
        pending.insert(std::move(node));
        pool->close();
        throw;
      }
    }
  }

  std::shared_ptr<Pool> replaced;
  {
    std::unique_lock lock(pools_mutex);
    auto& slot = pools[db];
    replaced = std::move(slot);
    slot = pool;
  }
  return db;  // `replaced` closes once its last call is done
}

shell::json SqlPlugin::Impl::close(const shell::json& args) {
  std::vector<std::shared_ptr<Pool>> closing;
  {
    std::unique_lock lock(pools_mutex);
    if (args.is_object() && args.contains("db") && !args["db"].is_null()) {
      const std::string db = text_arg(args, "db", "close");
      auto it = pools.find(db);
      if (it == pools.end()) throw Error("database " + db + " not loaded");
      closing.push_back(std::move(it->second));
      pools.erase(it);
    } else {
      for (auto& [url, pool] : pools) closing.push_back(std::move(pool));
      pools.clear();
    }
  }
  for (auto& pool : closing) pool->close();
  return true;
}

SqlPlugin::SqlPlugin(MigrationMap migrations) : SqlPlugin(std::move(migrations), PoolOptions{}) {}

SqlPlugin::SqlPlugin(MigrationMap migrations, PoolOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->pending = std::move(migrations);
  impl_->options = options;
}

SqlPlugin::~SqlPlugin() = default;

void SqlPlugin::setup(shell::Services& services) { impl_->config_dir = services.app_config_dir; }

// When a database cannot be used, the page tells the user which file it is; the page has no other
// way to learn the folder.
std::string SqlPlugin::page_script() const {
  const std::string folder =
      shell::json(impl_->config_dir.string()).dump(-1, ' ', true, shell::json::error_handler_t::replace);
  return "Object.defineProperty(window, '__LARKSPAN_DATA_FOLDER__', { value: " + folder +
         ", writable: false, configurable: false });";
}

bool SqlPlugin::handle(std::string_view command, shell::Request& request, shell::Respond& respond) {
  enum class Kind { load, select, execute, batch, close };
  Kind kind;
  if (command == "load") {
    kind = Kind::load;
  } else if (command == "select") {
    kind = Kind::select;
  } else if (command == "execute") {
    kind = Kind::execute;
  } else if (command == "batch") {
    kind = Kind::batch;
  } else if (command == "close") {
    kind = Kind::close;
  } else {
    return false;
  }
  const auto& args = request.args;
  const bool named = args.is_object() && args.contains("db") && args["db"].is_string();
  if (kind == Kind::load && named) {
    // Registered before the load starts, so every call handed over after it finds it.
    const std::string db = args["db"].get<std::string>();
    auto entry = impl_->begin_load(db);
    runtime::spawn([impl = impl_, db, entry, respond = std::move(respond)]() mutable {
      std::string failure;
      shell::Result result;
      try {
        result = shell::Result::success(impl->load(db));
      } catch (const std::exception& e) {
        failure = e.what();
        result = shell::Result::failure(failure);
      }
      impl->end_load(db, entry, failure);
      respond(std::move(result));
    });
    return true;
  }
  // Statements may wait on locks and the pool: never on the caller's (the window's) thread.
  auto run = [impl = impl_, kind, cmd = std::string(command), args = request.args,
              respond = std::move(respond)](const std::string& load_failure) mutable {
    runtime::spawn([impl, kind, cmd = std::move(cmd), args = std::move(args), respond = std::move(respond),
                    load_failure]() mutable {
      shell::Result result;
      try {
        // A call that waited on a load that failed fails with the load's text, as the load did.
        if (!load_failure.empty()) throw Error(load_failure);
        switch (kind) {
          case Kind::load: result = shell::Result::success(impl->load(text_arg(args, "db", cmd))); break;
          case Kind::select:
          case Kind::execute: {
            const std::string db = text_arg(args, "db", cmd);
            const std::string query = text_arg(args, "query", cmd);
            const shell::json values = values_arg(args, cmd);
            auto pool = impl->pool_for(db);
            auto lease = pool->acquire();
            if (kind == Kind::select) {
              // The rows go straight into the answer's text: no JSON value, no copy.
              std::string answer(shell::ANSWER_OPEN);
              lease->select_text(query, values, answer);
              answer.push_back('}');
              result = shell::Result::written(std::move(answer));
            } else {
              auto [changed, last_id] = lease->execute(query, values);
              result = shell::Result::success(shell::json::array({changed, last_id}));
            }
            break;
          }
          case Kind::batch: {
            const std::string db = text_arg(args, "db", cmd);
            const auto statements = statements_arg(args, cmd);
            auto pool = impl->pool_for(db);
            auto lease = pool->acquire();
            shell::json answers = shell::json::array();
            for (const auto& [changed, last_id] : lease->batch(statements)) answers.push_back({changed, last_id});
            result = shell::Result::success(std::move(answers));
            break;
          }
          case Kind::close: result = shell::Result::success(impl->close(args)); break;
        }
      } catch (const std::exception& e) {
        result = shell::Result::failure(e.what());
      }
      respond(std::move(result));
    });
  };
  if (named && kind != Kind::close) {
    impl_->after_load(args["db"].get<std::string>(), std::move(run));
  } else {
    run(std::string());
  }
  return true;
}

void SqlPlugin::on_exit() { impl_->close(shell::json::object()); }

std::size_t SqlPlugin::open_connections(const std::string& db) const {
  std::shared_lock lock(impl_->pools_mutex);
  auto it = impl_->pools.find(db);
  return it == impl_->pools.end() ? 0 : it->second->open_connections();
}

}  // namespace lark::sql

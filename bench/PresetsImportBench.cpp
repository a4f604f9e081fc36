// Importing a presets file of many presets into one category, through the
// presets manager into its SQLite tables, against Python reading the same
// file with json, checking names against a set of folded names and
// inserting the rows in one transaction (run in the same process, timed
// inside the script so that the interpreter's start is not counted).
//
//   bench_presets_import [presets=10000]
// PIGEONPOST_BENCH_TINY=1 runs it once on 200 presets.
#include "presets/PresetsManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The same schema as the presets' tables, so both sides index alike.
const char *const PythonReference = R"PY(
import json, sqlite3, sys, time
path, db = sys.argv[1], sys.argv[2]
start = time.perf_counter()
with open(path, encoding="utf-8-sig") as f:
    root = json.load(f)
con = sqlite3.connect(db)
con.executescript("""
CREATE TABLE preset_categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
  image_name TEXT, display_order INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_categories_name ON preset_categories(name);
CREATE TABLE presets (id INTEGER PRIMARY KEY AUTOINCREMENT, category_id INTEGER NOT NULL, name TEXT NOT NULL,
  message_title TEXT, message_text TEXT NOT NULL, message_type INTEGER NOT NULL DEFAULT 0,
  display_order INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_presets_category ON presets(category_id);
CREATE INDEX idx_presets_name ON presets(name);
CREATE INDEX idx_presets_display_order ON presets(category_id, display_order);
""")
with con:
    for order, cat in enumerate(root["categories"]):
        cur = con.execute("INSERT INTO preset_categories (name, image_name, display_order) VALUES (?, ?, ?)",
                          (cat["name"], cat.get("imageName", ""), order))
        cid = cur.lastrowid
        names = set()
        rows = []
        for p in cat["presets"]:
            name = p["name"]
            folded = name.lower()
            n = 1
            while folded in names:
                name = "%s (%d)" % (p["name"], n)
                folded = name.lower()
                n += 1
            names.add(folded)
            rows.append((cid, name, p.get("messageTitle", ""), p["messageText"], 0, len(rows)))
        con.executemany("INSERT INTO presets (category_id, name, message_title, message_text, message_type, "
                        "display_order) VALUES (?, ?, ?, ?, ?, ?)", rows)
con.close()
print(time.perf_counter() - start)
)PY";

double Seconds(std::chrono::steady_clock::time_point AStart)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

} // namespace

int main(int argc, char **argv)
{
  QCoreApplication app(argc, argv);
  RegisterPresetsSerializers();
  const bool tiny = qEnvironmentVariableIntValue("PIGEONPOST_BENCH_TINY") == 1;
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : tiny ? 200 : 10000;

  QTemporaryDir dir;
  const QString file = dir.filePath(u"presets.json"_s);
  {
    // Every tenth name repeats an earlier one in other letter case, so the
    // clash renaming runs as well.
    nlohmann::json presets = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
      const std::string name = i % 10 == 9 ? "PRESET " + std::to_string(i - 1) : "Preset " + std::to_string(i);
      presets.push_back({{"name", name},
                         {"messageTitle", "Notice " + std::to_string(i)},
                         {"messageText", "The server goes down for maintenance at " + std::to_string(i % 24) + ":00."},
                         {"messageType", "Info"}});
    }
    const nlohmann::json root = {{"version", "1.0"},
                                 {"categories", nlohmann::json::array({{{"name", "Imported"}, {"presets", presets}}})}};
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
      return 1;
    out.write(QByteArray::fromStdString(root.dump(2)));
  }

  double importSeconds = 0;
  int added = 0;
  {
    TPresetsManager manager(dir.filePath(u"presets.sqlite"_s), QString());
    const auto start = std::chrono::steady_clock::now();
    const TImportStatistics statistics = manager.ImportFromFile(file);
    importSeconds = Seconds(start);
    added = statistics.ItemsAdded;
  }

  const QString python = QStandardPaths::findExecutable(u"python3"_s);
  if (python.isEmpty()) {
    std::fprintf(stderr, "python3 not found\n");
    return 1;
  }
  QProcess reference;
  reference.start(python, {u"-c"_s, QString::fromUtf8(PythonReference), file, dir.filePath(u"reference.sqlite"_s)});
  if (!reference.waitForFinished(600000) || reference.exitCode() != 0) {
    std::fprintf(stderr, "reference failed: %s\n", reference.readAllStandardError().constData());
    return 1;
  }
  const double referenceSeconds = reference.readAllStandardOutput().trimmed().toDouble();

  std::printf("presets in the file:        %d into one category (added %d)\n", count, added);
  std::printf("presets manager import:     %.3f s\n", importSeconds);
  std::printf("python json+set+sqlite:     %.3f s\n", referenceSeconds);
  std::printf("import / reference time:    %.2f\n", importSeconds / std::max(referenceSeconds, 1e-6));
  return added == count ? 0 : 2;
}

#pragma once

// Whole-file reads and writes for the option-file tests, and an outside
// reader of INI files (Python's configparser) to check what the program wrote.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

inline QByteArray ReadBytes(const QString &APath)
{
  QFile file(APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString &APath, const QByteArray &ABytes)
{
  QFile file(APath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(ABytes);
}

// Reads an INI file with Python's configparser.RawConfigParser and returns
// {section: {key: value}} with the names as written.
inline nlohmann::json ReadWithConfigParser(const QString &APath)
{
  using namespace Qt::StringLiterals;
  QProcess python;
  python.start(u"python3"_s, {u"-c"_s,
                              u"import configparser,sys,json\n"
                              "cp=configparser.RawConfigParser(interpolation=None)\n"
                              "cp.optionxform=str\n"
                              "cp.read(sys.argv[1],encoding='utf-8-sig')\n"
                              "print(json.dumps({s:dict(cp.items(s)) for s in cp.sections()}))"_s,
                              APath});
  if (!python.waitForFinished(30000) || python.exitCode() != 0) {
    ADD_FAILURE() << "python3 failed: " << python.readAllStandardError().toStdString();
    return {};
  }
  return nlohmann::json::parse(python.readAllStandardOutput().toStdString());
}

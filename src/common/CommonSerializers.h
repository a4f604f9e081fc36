#pragma once

#include "common/CommonErrors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

// File formats chosen by extension. Each serializer interface (computer
// lists, presets) has its own registry; formats are registered explicitly at
// program start (a static self-registration object in a static library would
// be dropped by the linker when nothing references its file).

enum TSerializerMode : std::uint8_t
{
  smLoad = 0,
  smSave = 1
};

// A set of modes.
class TSerializerModes
{
public:
  constexpr TSerializerModes() = default;
  constexpr TSerializerModes(std::initializer_list<TSerializerMode> AModes)
  {
    for (TSerializerMode mode : AModes)
      FBits |= std::uint8_t(1u << mode);
  }
  constexpr bool Contains(TSerializerMode AMode) const { return (FBits >> AMode) & 1u; }
  constexpr bool operator==(const TSerializerModes &) const = default;

private:
  std::uint8_t FBits = 0;
};

class ISerializer
{
public:
  virtual ~ISerializer() = default;
  // With the leading dot, e.g. ".json".
  virtual QString GetFileExtension() const = 0;
  // Translated, e.g. "JSON Format".
  virtual QString GetFormatName() const = 0;
  virtual TSerializerModes GetSupportedModes() const = 0;
  virtual bool SupportsMode(TSerializerMode AMode) const = 0;
};

class TSerializer : public virtual ISerializer
{
public:
  TSerializerModes GetSupportedModes() const override { return {smLoad, smSave}; }
  bool SupportsMode(TSerializerMode AMode) const override { return GetSupportedModes().Contains(AMode); }
};

// Errors of every serializer. Messages are translated before they get here.
class ESerializerException : public EError
{
public:
  explicit ESerializerException(const QString &AMessage, const QString &AFilePath = QString(),
                                const QString &AOperation = QString())
    : EError(AMessage), FFilePath(AFilePath), FOperation(AOperation)
  {}
  const QString &FilePath() const { return FFilePath; }
  const QString &Operation() const { return FOperation; }
  void SetFilePath(const QString &AValue) { FFilePath = AValue; }
  void SetOperation(const QString &AValue) { FOperation = AValue; }

private:
  QString FFilePath;
  QString FOperation;
};

class ESerializerFileException : public ESerializerException
{
public:
  using ESerializerException::ESerializerException;
};

class ESerializerFileNotFoundException : public ESerializerFileException
{
public:
  // "File not found: %s"; operation "Load".
  explicit ESerializerFileNotFoundException(const QString &AFilePath);
};

class ESerializerFormatException : public ESerializerException
{
public:
  using ESerializerException::ESerializerException;
};

class ESerializerSchemaVersionException : public ESerializerFormatException
{
public:
  // "Unsupported schema version: %s. Expected: %s"
  ESerializerSchemaVersionException(const QString &AActualVersion, const QString &AExpectedVersion);
  const QString &ActualVersion() const { return FActualVersion; }
  const QString &ExpectedVersion() const { return FExpectedVersion; }

private:
  QString FActualVersion;
  QString FExpectedVersion;
};

class ESerializerInvalidDataException : public ESerializerFormatException
{
public:
  // "Invalid data format: %s" with the details.
  static ESerializerInvalidDataException WithDetails(const QString &ADetails, const QString &AFilePath = QString());
  // A message of its own, without the "Invalid data format" prefix.
  using ESerializerFormatException::ESerializerFormatException;
};

class ESerializerValidationException : public ESerializerException
{
public:
  // "Validation failed for "%s": %s"
  ESerializerValidationException(const QString &AParameterName, const QString &AReason);
};

// The Windows-style filter ("Desc (*.a)|*.a|All files (*.*)|*.*") in the form
// a Qt file dialog takes ("Desc (*.a);;All files (*)").
QString FileDialogFilterToQt(const QString &AFilter);
// The 1-based index of the filter entry for AExtension ("json" or ".json").
int GetDefaultFilterIndex(const QString &AFilter, const QString &AExtension);
// The same entry in Qt's form, for QFileDialog::selectNameFilter.
QString QtFilterForIndex(const QString &AFilter, int AIndex);

// The two entries a filter adds after the formats themselves; the caller
// passes them in the user's language (the base does not translate).
struct TFileDialogLabels
{
  QString AllSupported = QStringLiteral("All supported formats");
  QString AllFiles = QStringLiteral("All files");
};

namespace SerializerRegistryDetail {
QString ExtensionKey(const QString &AExtension);
QString ExtensionOfFileName(const QString &AFileName);
QString BuildFileDialogFilter(const std::vector<std::pair<QString, QString>> &AEntries,
                              const TFileDialogLabels &ALabels = {});
[[noreturn]] void RaiseNoExtension();
[[noreturn]] void RaiseUnsupported(const QString &AExtension);
} // namespace SerializerRegistryDetail

// One registry per serializer interface I, in registration order.
template <class I> class TSerializerFactory
{
public:
  using TCreateFunction = std::function<std::unique_ptr<I>()>;

  static void RegisterSerializer(const QString &AExtension, TCreateFunction AFactory)
  {
    const QString key = SerializerRegistryDetail::ExtensionKey(AExtension);
    TRegistry &registry = Registry();
    std::lock_guard lock(registry.Lock);
    for (auto &entry : registry.Entries)
      if (entry.first == key) {
        entry.second = std::move(AFactory);
        return;
      }
    registry.Entries.emplace_back(key, std::move(AFactory));
  }

  static void UnregisterSerializer(const QString &AExtension)
  {
    const QString key = SerializerRegistryDetail::ExtensionKey(AExtension);
    TRegistry &registry = Registry();
    std::lock_guard lock(registry.Lock);
    std::erase_if(registry.Entries, [&](const auto &entry) { return entry.first == key; });
  }

  static bool IsExtensionSupported(const QString &AExtension)
  {
    return static_cast<bool>(Find(SerializerRegistryDetail::ExtensionKey(AExtension)));
  }

  static bool IsExtensionSupported(const QString &AExtension, TSerializerMode AMode)
  {
    const TCreateFunction factory = Find(SerializerRegistryDetail::ExtensionKey(AExtension));
    if (!factory)
      return false;
    const std::unique_ptr<I> serializer = factory();
    return serializer && serializer->SupportsMode(AMode);
  }

  static QStringList GetSupportedExtensions()
  {
    QStringList result;
    for (const auto &entry : Snapshot())
      result.append(entry.first);
    return result;
  }

  static QStringList GetSupportedExtensions(TSerializerMode AMode)
  {
    QStringList result;
    for (const auto &entry : Snapshot()) {
      const std::unique_ptr<I> serializer = entry.second();
      if (serializer && serializer->SupportsMode(AMode))
        result.append(entry.first);
    }
    return result;
  }

  static QString GetFileDialogFilter(TSerializerMode AMode, const TFileDialogLabels &ALabels = {})
  {
    std::vector<std::pair<QString, QString>> entries;
    for (const auto &entry : Snapshot()) {
      const std::unique_ptr<I> serializer = entry.second();
      if (serializer && serializer->SupportsMode(AMode))
        entries.emplace_back(serializer->GetFormatName(), entry.first);
    }
    return SerializerRegistryDetail::BuildFileDialogFilter(entries, ALabels);
  }

  static std::unique_ptr<I> CreateSerializerByExtension(const QString &AFileName)
  {
    const QString extension = SerializerRegistryDetail::ExtensionOfFileName(AFileName);
    if (extension.isEmpty())
      SerializerRegistryDetail::RaiseNoExtension();
    const TCreateFunction factory = Find(extension);
    if (!factory)
      SerializerRegistryDetail::RaiseUnsupported(extension);
    return factory();
  }

private:
  struct TRegistry
  {
    std::mutex Lock;
    std::vector<std::pair<QString, TCreateFunction>> Entries;
  };

  static TRegistry &Registry()
  {
    static TRegistry registry;
    return registry;
  }

  static std::vector<std::pair<QString, TCreateFunction>> Snapshot()
  {
    TRegistry &registry = Registry();
    std::lock_guard lock(registry.Lock);
    return registry.Entries;
  }

  static TCreateFunction Find(const QString &AKey)
  {
    TRegistry &registry = Registry();
    std::lock_guard lock(registry.Lock);
    for (const auto &entry : registry.Entries)
      if (entry.first == AKey)
        return entry.second;
    return nullptr;
  }
};

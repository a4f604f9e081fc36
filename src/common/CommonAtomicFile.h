#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace platform {
class IFileReplacer;
}

// Writes AData as the whole of AFileName, or leaves the old file untouched:
// the data goes to a new file beside it, reaches the disk, and then takes the
// old file's place in one rename. Files shared with others stay usable by
// them: the replaced file's mode bits (and owner, where the process may set
// it) carry over. False with the reason in AError (when given).
bool SaveFileAtomically(const QString &AFileName, const QByteArray &AData, QString *AError = nullptr);

// Tests put a stand-in here; nil goes back to the platform's own.
void SetFileReplacer(std::shared_ptr<platform::IFileReplacer> AReplacer);

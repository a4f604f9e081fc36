#pragma once

#include <QString>

// Looks up the translation of an English source text in the loaded language
// file; "{ENTER}" in the result becomes CR LF. Safe from any thread.
QString T(const QString &AMessage);

// Prints the names of a pattern, one per line (UTF-8), or "ERROR: text".
#include "computerlist/ComputerListPatterns.h"

#include <cstdio>

int main(int argc, char **argv)
{
  if (argc != 2)
    return 2;
  const TPatternExpansionResult result = ExpandPattern(QString::fromUtf8(argv[1]));
  if (!result.Success) {
    std::printf("ERROR: %s\n", result.ErrorMessage.toUtf8().constData());
    return 1;
  }
  for (const QString &name : result.Names)
    std::printf("%s\n", name.toUtf8().constData());
  return 0;
}

#include "platform/FileSignature.h"

namespace platform {

// Authenticode trust decisions are the Windows trust provider's; there is
// no equivalent here, so nothing passes.
TFileSignatureCheck VerifyFileSignature(const std::u16string &, const std::vector<std::string> &)
{
  TFileSignatureCheck check;
  check.Error = u"Signatures of Windows programs can be checked on Windows only.";
  return check;
}

} // namespace platform

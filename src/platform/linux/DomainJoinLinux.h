#pragma once

#include "platform/DomainJoin.h"

namespace platform {

// The membership as read from these files (sssd, Samba, Kerberos
// configuration); a missing file counts as empty.
TDomainJoinInfo ReadDomainJoinInfo(const char *ASssdConf, const char *ASmbConf, const char *AKrb5Conf);

} // namespace platform

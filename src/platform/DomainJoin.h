#pragma once

#include <string>

namespace platform {

struct TDomainJoinInfo
{
  bool Joined = false;
  std::string DomainName; // DNS name of the domain (UTF-8) when joined
};

// Whether this machine is a member of a directory domain. Windows: the join
// information; Linux: sssd or winbind configuration when present, else the
// Kerberos default realm.
TDomainJoinInfo GetDomainJoinInfo();

} // namespace platform

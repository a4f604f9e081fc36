#pragma once

#include <memory>
#include <string>

namespace platform {

// A search of the domain's directory for one computer object.
class IDirectoryLookup
{
public:
  virtual ~IDirectoryLookup() = default;
  // The "cn" of the first object matching AFilter (an LDAP filter whose
  // values the caller has escaped) under ASearchBase ("DC=corp,DC=example")
  // of the domain ADomain; empty when nothing is found or on any error, and
  // after ATimeoutMs at the latest.
  virtual std::string FindComputerCommonName(const std::string &ADomain, const std::string &ASearchBase,
                                             const std::string &AFilter, int ATimeoutMs) = 0;
};

std::unique_ptr<IDirectoryLookup> CreateDirectoryLookup();

} // namespace platform

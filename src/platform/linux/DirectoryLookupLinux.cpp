#include "platform/DirectoryLookup.h"

#define LDAP_DEPRECATED 0
#include <ldap.h>

#include <cstring>
#include <sys/time.h>

namespace platform {

namespace {

// SASL GSSAPI needs no prompts: the Kerberos ticket of the user is used.
int SaslInteract(LDAP *, unsigned, void *, void *) { return LDAP_SUCCESS; }

class TLdapDirectoryLookup final : public IDirectoryLookup
{
public:
  std::string FindComputerCommonName(const std::string &ADomain, const std::string &ASearchBase,
                                     const std::string &AFilter, int ATimeoutMs) override
  {
    if (ADomain.empty())
      return {};
    LDAP *ldap = nullptr;
    const std::string uri = "ldap://" + ADomain;
    if (ldap_initialize(&ldap, uri.c_str()) != LDAP_SUCCESS || !ldap)
      return {};
    std::string result;
    timeval timeout{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
    const int version = LDAP_VERSION3;
    ldap_set_option(ldap, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ldap, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ldap, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(ldap, LDAP_OPT_TIMEOUT, &timeout);
    // The directory is found by its domain name; canonicalising it by a
    // reverse look-up would ask DNS again and often fail.
    ldap_set_option(ldap, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    if (ldap_sasl_interactive_bind_s(ldap, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, SaslInteract,
                                     nullptr) == LDAP_SUCCESS) {
      char cn[] = "cn";
      char dnsHostName[] = "dNSHostName";
      char *attributes[] = {cn, dnsHostName, nullptr};
      LDAPMessage *answer = nullptr;
      const int status = ldap_search_ext_s(ldap, ASearchBase.c_str(), LDAP_SCOPE_SUBTREE, AFilter.c_str(), attributes,
                                           0, nullptr, nullptr, &timeout, 1, &answer);
      if ((status == LDAP_SUCCESS || status == LDAP_SIZELIMIT_EXCEEDED) && answer) {
        LDAPMessage *entry = ldap_first_entry(ldap, answer);
        if (entry) {
          berval **values = ldap_get_values_len(ldap, entry, "cn");
          if (values && values[0] && values[0]->bv_val)
            result.assign(values[0]->bv_val, values[0]->bv_len);
          if (values)
            ldap_value_free_len(values);
        }
      }
      if (answer)
        ldap_msgfree(answer);
    }
    ldap_unbind_ext_s(ldap, nullptr, nullptr);
    return result;
  }
};

} // namespace

std::unique_ptr<IDirectoryLookup> CreateDirectoryLookup() { return std::make_unique<TLdapDirectoryLookup>(); }

} // namespace platform

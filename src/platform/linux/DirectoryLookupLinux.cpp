#include "platform/DirectoryLookup.h"

#include "platform/DomainJoin.h"

// Set to 0 before the header so that ldap.h leaves its deprecated calls undeclared and only the
// _ext and _s forms can be used.
#define LDAP_DEPRECATED 0
#include <ldap.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

namespace platform {

namespace {

// SASL GSSAPI needs no prompts: the Kerberos ticket of the user is used.
int SaslInteract(LDAP *, unsigned, void *, void *) { return LDAP_SUCCESS; }

// A host name, an IPv4 address or a bracketed IPv6 address with an optional
// port: nothing that could change the meaning of the LDAP URI.
bool IsServerText(const std::string &AServer)
{
  // At most 255 characters; '/', '?', '@', spaces and the like are refused, so
  // "dc1.corp.local:636" passes but "host/dc=x" does not.
  if (AServer.empty() || AServer.size() > 255)
    return false;
  for (const char c : AServer)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr(".-_:[]", c)))
      return false;
  return true;
}

// The library's text for the code, followed by the server's diagnostic in parentheses when it is
// not empty; the diagnostic string is freed here.
std::string ErrorText(LDAP *ALdap, int ACode)
{
  std::string text = ldap_err2string(ACode);
  char *diagnostic = nullptr;
  if (ALdap && ldap_get_option(ALdap, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS && diagnostic) {
    if (*diagnostic)
      text += std::string(" (") + diagnostic + ")";
    ldap_memfree(diagnostic);
  }
  return text;
}

// A bound connection, referrals off, every wait bounded; null with the code
// and text on failure.
LDAP *Connect(const TDirectoryConnection &AConnection, int &ACode, std::string &AText)
{
  if (!IsServerText(AConnection.Server)) {
    ACode = LDAP_PARAM_ERROR;
    AText = "Invalid directory server name";
    return nullptr;
  }
  if (!AConnection.BindUser.empty() && !AConnection.UseTls) {
    // A simple bind would send the password in the clear.
    ACode = LDAP_CONFIDENTIALITY_REQUIRED;
    AText = "A user name and password are only sent over LDAPS";
    return nullptr;
  }
  LDAP *ldap = nullptr;
  const std::string uri = (AConnection.UseTls ? "ldaps://" : "ldap://") + AConnection.Server;
  ACode = ldap_initialize(&ldap, uri.c_str());
  // A success code with a null handle still counts as failure and is reported as a parameter
  // error.
  if (ACode != LDAP_SUCCESS || !ldap) {
    AText = ErrorText(nullptr, ACode == LDAP_SUCCESS ? LDAP_PARAM_ERROR : ACode);
    return nullptr;
  }
  // Milliseconds split into seconds and microseconds: 2500 ms becomes {2, 500000}.
  timeval timeout{AConnection.TimeoutMs / 1000, (AConnection.TimeoutMs % 1000) * 1000};
  const int version = LDAP_VERSION3;
  ldap_set_option(ldap, LDAP_OPT_PROTOCOL_VERSION, &version);
  // With referrals off, answers come only from the server named here.
  ldap_set_option(ldap, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  // NETWORK_TIMEOUT bounds the connect, and TIMEOUT bounds each synchronous call, including the
  // bind below.
  ldap_set_option(ldap, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
  ldap_set_option(ldap, LDAP_OPT_TIMEOUT, &timeout);
  // The directory is found by its domain name; canonicalising it by a
  // reverse look-up would ask DNS again and often fail.
  ldap_set_option(ldap, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
  // DEMAND fails the handshake unless the server's certificate checks out; NEWCTX, given 0 for a
  // client, builds the handle's TLS context from the options set just before it, so it must come
  // last.
  if (AConnection.UseTls) {
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    ldap_set_option(ldap, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (!AConnection.CACertFile.empty())
      ldap_set_option(ldap, LDAP_OPT_X_TLS_CACERTFILE, AConnection.CACertFile.c_str());
    const int newContext = 0;
    ldap_set_option(ldap, LDAP_OPT_X_TLS_NEWCTX, &newContext);
  }
  // Without a bind user, SASL GSSAPI uses the Kerberos ticket; otherwise a simple bind is used,
  // which the check above allows only over TLS.
  if (AConnection.BindUser.empty()) {
    ACode =
      ldap_sasl_interactive_bind_s(ldap, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, SaslInteract, nullptr);
  } else {
    // Points into BindPassword without a copy; the string outlives the synchronous bind.
    berval password{static_cast<ber_len_t>(AConnection.BindPassword.size()),
                    const_cast<char *>(AConnection.BindPassword.data())};
    ACode =
      ldap_sasl_bind_s(ldap, AConnection.BindUser.c_str(), LDAP_SASL_SIMPLE, &password, nullptr, nullptr, nullptr);
  }
  // A failed bind unbinds the handle here, so a null return never leaves one open.
  if (ACode != LDAP_SUCCESS) {
    AText = ErrorText(ldap, ACode);
    ldap_unbind_ext_s(ldap, nullptr, nullptr);
    return nullptr;
  }
  return ldap;
}

// Only the first value of the attribute; a missing attribute and an empty value both give an empty
// string.
std::string FirstValue(LDAP *ALdap, LDAPMessage *AEntry, const char *AAttribute)
{
  std::string result;
  berval **values = ldap_get_values_len(ALdap, AEntry, AAttribute);
  if (values && values[0] && values[0]->bv_val)
    result.assign(values[0]->bv_val, values[0]->bv_len);
  if (values)
    ldap_value_free_len(values);
  return result;
}

// AwaitPage's own outcomes beside the library's result codes.
constexpr int StoppedCode = -1000; // the caller cancelled
constexpr int RunOverCode = -1001; // the run's time is up

// One page of the computer search: sent, then awaited in short slices so that
// a cancellation is seen within 100 ms, bounded by the per-request time-out
// and by the run's deadline. The whole answer (entries and result) on success.
int AwaitPage(LDAP *ALdap, const std::string &ABase, char **AAttributes, LDAPControl **AControls, int ATimeoutMs,
              std::chrono::steady_clock::time_point ARunDeadline, const std::function<bool()> &ACancelled,
              LDAPMessage *&AAnswer)
{
  using namespace std::chrono;
  // The server-side time limit sent with the request; the local waits below are bounded
  // separately.
  timeval limit{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
  int messageId = 0;
  int code =
    ldap_search_ext(ALdap, ABase.c_str(), LDAP_SCOPE_SUBTREE, "(&(objectCategory=computer)(objectClass=computer))",
                    AAttributes, 0, AControls, nullptr, &limit, LDAP_NO_LIMIT, &messageId);
  if (code != LDAP_SUCCESS)
    return code;
  // A time-out of 0 or less makes the deadline now, so the first pass abandons the request with
  // LDAP_TIMEOUT before any wait.
  const auto requestDeadline = steady_clock::now() + milliseconds(std::max(ATimeoutMs, 0));
  for (;;) {
    // Checked in the order cancel, run deadline, request deadline; each exit abandons the
    // outstanding message so that the server stops sending it.
    if (ACancelled && ACancelled()) {
      ldap_abandon_ext(ALdap, messageId, nullptr, nullptr);
      return StoppedCode;
    }
    const auto now = steady_clock::now();
    if (now >= ARunDeadline) {
      ldap_abandon_ext(ALdap, messageId, nullptr, nullptr);
      return RunOverCode;
    }
    if (now >= requestDeadline) {
      ldap_abandon_ext(ALdap, messageId, nullptr, nullptr);
      return LDAP_TIMEOUT;
    }
    // Each wait is at most 100 ms and never runs past either deadline; with 40 ms left before the
    // request deadline, the slice is 40 ms.
    const auto slice = std::min({milliseconds(100), duration_cast<milliseconds>(requestDeadline - now),
                                 duration_cast<milliseconds>(ARunDeadline - now)});
    // At least 1 ms, so that a slice under a millisecond still waits instead of a zero timeval
    // polling in a busy loop.
    timeval wait{0, static_cast<suseconds_t>(std::max<long long>(slice.count(), 1) * 1000)};
    AAnswer = nullptr;
    // LDAP_MSG_ALL waits for every entry and the final result of the page, so a positive type
    // means AAnswer holds the whole page; 0 means the slice passed with nothing complete.
    const int type = ldap_result(ALdap, messageId, LDAP_MSG_ALL, &wait, &AAnswer);
    if (type > 0)
      return LDAP_SUCCESS;
    // Anything left without a positive type is freed, so the caller only ever owns a complete
    // answer.
    if (AAnswer) {
      ldap_msgfree(AAnswer);
      AAnswer = nullptr;
    }
    // A negative type reads the handle's result code; if that code is success, LDAP_OTHER is
    // returned instead, so a failure is never reported as success.
    if (type < 0) {
      code = LDAP_OTHER;
      ldap_get_option(ALdap, LDAP_OPT_RESULT_CODE, &code);
      return code == LDAP_SUCCESS ? LDAP_OTHER : code;
    }
  }
}

class TLdapDirectoryLookup final : public IDirectoryLookup
{
public:
  // Binds to the domain name itself as the server with the default connection settings, and asks
  // for at most one entry; LDAP_SIZELIMIT_EXCEEDED is still accepted, because the first entry has
  // arrived. Any failure, including the bind, gives an empty name.
  std::string FindComputerCommonName(const std::string &ADomain, const std::string &ASearchBase,
                                     const std::string &AFilter, int ATimeoutMs) override
  {
    if (ADomain.empty())
      return {};
    TDirectoryConnection connection;
    connection.Server = ADomain;
    connection.TimeoutMs = ATimeoutMs;
    int code = 0;
    std::string text;
    LDAP *ldap = Connect(connection, code, text);
    if (!ldap)
      return {};
    std::string result;
    timeval timeout{ATimeoutMs / 1000, (ATimeoutMs % 1000) * 1000};
    char cn[] = "cn";
    char dnsHostName[] = "dNSHostName";
    char *attributes[] = {cn, dnsHostName, nullptr};
    LDAPMessage *answer = nullptr;
    const int status = ldap_search_ext_s(ldap, ASearchBase.c_str(), LDAP_SCOPE_SUBTREE, AFilter.c_str(), attributes, 0,
                                         nullptr, nullptr, &timeout, 1, &answer);
    if ((status == LDAP_SUCCESS || status == LDAP_SIZELIMIT_EXCEEDED) && answer)
      if (LDAPMessage *entry = ldap_first_entry(ldap, answer))
        result = FirstValue(ldap, entry, "cn");
    if (answer)
      ldap_msgfree(answer);
    ldap_unbind_ext_s(ldap, nullptr, nullptr);
    return result;
  }
};

class TLdapDirectorySearch final : public IComputerDirectory
{
public:
  TDirectoryListing ListComputers(const TDirectoryConnection &AConnection,
                                  const std::function<bool(const TDirectoryComputer &)> &AOnComputer,
                                  const std::function<bool()> &ACancelled) override
  {
    TDirectoryListing result;
    TDirectoryConnection connection = AConnection;
    // An empty server means the domain this machine has joined; a machine in no domain fails here,
    // before any connection.
    if (connection.Server.empty()) {
      const TDomainJoinInfo join = GetDomainJoinInfo();
      if (!join.Joined || join.DomainName.empty()) {
        result.ErrorCode = LDAP_PARAM_ERROR;
        result.ErrorText = "This computer is not a member of a domain";
        return result;
      }
      connection.Server = join.DomainName;
    }
    // On failure, Connect fills ErrorCode and ErrorText of the result directly.
    LDAP *ldap = Connect(connection, result.ErrorCode, result.ErrorText);
    if (!ldap)
      return result;
    timeval timeout{connection.TimeoutMs / 1000, (connection.TimeoutMs % 1000) * 1000};

    // Stage records how far the listing got, so an error can be placed at the root DSE read or at
    // the search.
    result.Stage = TDirectoryStage::dsRootDSE;
    char namingContext[] = "defaultNamingContext";
    char *rootAttributes[] = {namingContext, nullptr};
    LDAPMessage *answer = nullptr;
    // The root DSE: base scope on the empty DN, limited to one entry.
    int code = ldap_search_ext_s(ldap, "", LDAP_SCOPE_BASE, "(objectClass=*)", rootAttributes, 0, nullptr, nullptr,
                                 &timeout, 1, &answer);
    if (code == LDAP_SUCCESS && answer)
      if (LDAPMessage *entry = ldap_first_entry(ldap, answer))
        result.NamingContext = FirstValue(ldap, entry, namingContext);
    if (answer)
      ldap_msgfree(answer);
    // A read that succeeds but lacks the attribute is reported as LDAP_NO_SUCH_ATTRIBUTE.
    if (code != LDAP_SUCCESS || result.NamingContext.empty()) {
      result.ErrorCode = code == LDAP_SUCCESS ? LDAP_NO_SUCH_ATTRIBUTE : code;
      result.ErrorText = ErrorText(ldap, result.ErrorCode);
      ldap_unbind_ext_s(ldap, nullptr, nullptr);
      return result;
    }

    result.Stage = TDirectoryStage::dsSearch;
    char name[] = "name";
    char description[] = "description";
    char accountControl[] = "userAccountControl";
    char *attributes[] = {name, description, accountControl, nullptr};
    // Settings of 0 or less fall back to 500 entries per page, and to a fresh
    // TDirectoryConnection's limits for pages and run time.
    const int pageSize = connection.PageSize > 0 ? connection.PageSize : 500;
    const int maxPages = connection.MaxPages > 0 ? connection.MaxPages : TDirectoryConnection().MaxPages;
    const int maxRunMs = connection.MaxRunMs > 0 ? connection.MaxRunMs : TDirectoryConnection().MaxRunMs;
    // One deadline for all pages together, unlike the per-request time-out.
    const auto runDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxRunMs);
    std::string limitText;
    // Empty for the first page; each paged-results response replaces it, freeing the old value
    // first, and the last value is freed after the loop.
    berval cookie{0, nullptr};
    bool more = true;
    while (more && !result.Stopped) {
      // Checked per page, not per entry: pages may come without entries.
      if (ACancelled && ACancelled()) {
        result.Stopped = true;
        break;
      }
      if (result.Pages >= maxPages) {
        limitText = "The directory sent more than " + std::to_string(maxPages) + " pages; the search was stopped";
        break;
      }
      if (std::chrono::steady_clock::now() >= runDeadline) {
        // Rounded up to whole seconds: 1500 ms is reported as 2 s.
        limitText = "The directory search took longer than " + std::to_string((maxRunMs + 999) / 1000) +
                    " s; the search was stopped";
        break;
      }
      LDAPControl *page = nullptr;
      // Critical: a server without paging must refuse rather than answer
      // with as many entries as its size limit allows.
      code = ldap_create_page_control(ldap, pageSize, &cookie, 1, &page);
      // If the control cannot be built, the loop ends with that code, which is reported as an
      // error below.
      if (code != LDAP_SUCCESS)
        break;
      LDAPControl *serverControls[] = {page, nullptr};
      answer = nullptr;
      code = AwaitPage(ldap, result.NamingContext, attributes, serverControls, connection.TimeoutMs, runDeadline,
                       ACancelled, answer);
      // Freed once AwaitPage returns, whatever the outcome.
      ldap_control_free(page);
      // Cancellation is no error: with code reset, the listing ends with both Stopped and Ok set.
      if (code == StoppedCode) {
        result.Stopped = true;
        code = LDAP_SUCCESS;
        break;
      }
      // The loop goes back to the top, where the run-time check, unless a cancellation is seen
      // first, sets limitText and ends the search.
      if (code == RunOverCode) {
        code = LDAP_SUCCESS;
        continue; // the run-time check above says so
      }
      if (code != LDAP_SUCCESS) {
        if (answer)
          ldap_msgfree(answer);
        break;
      }
      ++result.Pages;
      // Entries go to AOnComputer one at a time; a false answer sets Stopped, which ends this
      // page's entries and, through the while condition, the listing.
      for (LDAPMessage *entry = ldap_first_entry(ldap, answer); entry && !result.Stopped;
           entry = ldap_next_entry(ldap, entry)) {
        TDirectoryComputer computer;
        computer.Name = FirstValue(ldap, entry, name);
        computer.Description = FirstValue(ldap, entry, description);
        // Comes as decimal text; a missing value gives 0, and the cast keeps the low 32 bits, so
        // "4096" becomes 4096.
        computer.UserAccountControl =
          static_cast<std::uint32_t>(std::strtoll(FirstValue(ldap, entry, accountControl).c_str(), nullptr, 10));
        if (!AOnComputer(computer))
          result.Stopped = true;
      }
      LDAPControl **controls = nullptr;
      int resultCode = LDAP_SUCCESS;
      // The final 1 lets ldap_parse_result free the answer, so it is not freed again; when parsing
      // works, the page's own result code replaces the parse status.
      code = ldap_parse_result(ldap, answer, &resultCode, nullptr, nullptr, nullptr, &controls, 1);
      if (code == LDAP_SUCCESS)
        code = resultCode;
      // more stays false unless a paged-results response arrives with a non-empty cookie; an empty
      // cookie marks the last page.
      more = false;
      if (code == LDAP_SUCCESS && controls) {
        if (LDAPControl *response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, controls, nullptr)) {
          ber_memfree(cookie.bv_val);
          cookie = {0, nullptr};
          ber_int_t estimate = 0;
          code = ldap_parse_pageresponse_control(ldap, response, &estimate, &cookie);
          more = code == LDAP_SUCCESS && cookie.bv_len > 0;
        }
      }
      if (controls)
        ldap_controls_free(controls);
      if (code != LDAP_SUCCESS)
        break;
    }
    ber_memfree(cookie.bv_val);
    // A reached limit takes precedence and is reported as LDAP_ADMINLIMIT_EXCEEDED with its own
    // text; a stopped listing counts as Ok even when code holds an error.
    if (!limitText.empty()) {
      result.ErrorCode = LDAP_ADMINLIMIT_EXCEEDED;
      result.ErrorText = limitText;
    } else if (code != LDAP_SUCCESS && !result.Stopped) {
      result.ErrorCode = code;
      result.ErrorText = ErrorText(ldap, code);
    } else {
      result.Ok = true;
    }
    ldap_unbind_ext_s(ldap, nullptr, nullptr);
    return result;
  }
};

} // namespace

// Each call makes a new lookup object, which holds no state between calls.
std::unique_ptr<IDirectoryLookup> CreateDirectoryLookup() { return std::make_unique<TLdapDirectoryLookup>(); }

std::unique_ptr<IComputerDirectory> CreateComputerDirectory() { return std::make_unique<TLdapDirectorySearch>(); }

} // namespace platform

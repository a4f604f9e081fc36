#include "platform/WmiQuery.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// Folds only ASCII A-Z to lower case; any other byte, including those of UTF-8 sequences, must
// match exactly, and texts of different lengths never match.
bool SameAsciiText(const std::string &A, const std::string &B)
{
  if (A.size() != B.size())
    return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
      b = static_cast<char>(b - 'A' + 'a');
    if (a != b)
      return false;
  }
  return true;
}

// Well-known statuses the stand-in answers with when the description has no match.
constexpr std::uint32_t KServerUnavailable = 0x800706BA; // the RPC server is unavailable
// Answered when the server matches an entry but no entry for it has the namespace.
constexpr std::uint32_t KInvalidNamespace = 0x8004100E;
// Answered when no query entry has exactly the WQL text asked for.
constexpr std::uint32_t KInvalidQuery = 0x80041017;

// Set tells "no error" apart from an error whose HResult happens to be 0.
struct TFixtureError
{
  bool Set = false;
  std::string Message;
  std::uint32_t HResult = 0;
};

// One expected query; Wql is compared byte for byte, unlike server and namespace.
struct TFixtureQuery
{
  std::string Wql;
  TFixtureError Error;
  std::vector<TWmiObject> Rows;
  // When set: the enumeration fails with Error after this many rows.
  std::optional<std::size_t> FailAfter;
};

// One server and namespace pair; an Error that is set makes Connect to this pair fail.
struct TFixtureConnection
{
  std::string Server;
  std::string Namespace;
  TFixtureError Error;
  std::vector<TFixtureQuery> Queries;
};

// Accepts an unsigned number, a signed one (-2147217407 wraps to 0x80041001), or text read with
// base 0, so "0x8004100E" and decimal text both work; text that is no number makes stoul raise,
// and the caller's catch turns that into AError.
std::uint32_t ReadHResult(const nlohmann::json &AValue)
{
  if (AValue.is_number_unsigned())
    return static_cast<std::uint32_t>(AValue.get<std::uint64_t>());
  if (AValue.is_number_integer())
    return static_cast<std::uint32_t>(AValue.get<std::int64_t>());
  if (AValue.is_string())
    return static_cast<std::uint32_t>(std::stoul(AValue.get<std::string>(), nullptr, 0));
  throw std::invalid_argument("hresult must be a number or a text");
}

// An "error" member turns the error on; a missing message defaults to "Generic failure" and a
// missing hresult to 0x80041001.
TFixtureError ReadError(const nlohmann::json &AObject)
{
  TFixtureError error;
  if (!AObject.contains("error"))
    return error;
  const auto &e = AObject.at("error");
  error.Set = true;
  error.Message = e.value("message", std::string("Generic failure"));
  error.HResult = e.contains("hresult") ? ReadHResult(e.at("hresult")) : 0x80041001; // generic failure
  return error;
}

// Null values are left out, so they read as absent properties; numbers and arrays keep their JSON
// form (42 becomes "42", [1,2] becomes "[1,2]"); an object value raises.
TWmiObject ReadObject(const nlohmann::json &ARow)
{
  TWmiObject object;
  for (const auto &[key, value] : ARow.items()) {
    if (value.is_null())
      continue;
    if (value.is_string())
      object.Properties[key] = value.get<std::string>();
    else if (value.is_boolean())
      object.Properties[key] = value.get<bool>() ? "true" : "false";
    else if (value.is_number() || value.is_array())
      object.Properties[key] = value.dump();
    else
      throw std::invalid_argument("property \"" + key + "\" has an unsupported value");
  }
  return object;
}

// Holds its own copy of the query, so the rows stay valid whatever happens to the services object;
// FIndex counts the rows handed out.
class TFixtureEnumerator final : public IWmiEnumerator
{
public:
  explicit TFixtureEnumerator(const TFixtureQuery &AQuery) : FQuery(AQuery) {}
  std::optional<TWmiObject> Next() override
  {
    // With failAfter 2 and three rows, two rows come out and the third call raises; failAfter 0
    // raises at once; failAfter 5 with three rows ends normally at index 3, because this check
    // does not fire before the end check.
    if (FQuery.FailAfter && FIndex >= *FQuery.FailAfter)
      throw TWmiError(FQuery.Error.Message, FQuery.Error.HResult);
    if (FIndex >= FQuery.Rows.size())
      return std::nullopt;
    return FQuery.Rows[FIndex++];
  }

private:
  TFixtureQuery FQuery;
  std::size_t FIndex = 0;
};

class TFixtureServices final : public IWmiServices
{
public:
  explicit TFixtureServices(const TFixtureConnection &AConnection) : FConnection(AConnection) {}
  std::unique_ptr<IWmiEnumerator> ExecQuery(const std::string &AWql) override
  {
    // The first entry with the exact WQL wins; a later duplicate is never reached.
    for (const auto &query : FConnection.Queries) {
      if (query.Wql != AWql)
        continue;
      // An error without failAfter fails the query itself; with failAfter, the enumerator raises
      // it after the rows.
      if (query.Error.Set && !query.FailAfter)
        throw TWmiError(query.Error.Message, query.Error.HResult);
      return std::make_unique<TFixtureEnumerator>(query);
    }
    throw TWmiError("Invalid query", KInvalidQuery);
  }

private:
  TFixtureConnection FConnection;
};

class TFixtureConnector final : public IWmiConnector
{
public:
  explicit TFixtureConnector(std::vector<TFixtureConnection> AConnections) : FConnections(std::move(AConnections)) {}
  std::unique_ptr<IWmiServices> Connect(const std::string &AServer, const std::string &ANamespace, int) override
  {
    // Tells an unknown server apart from a known server that lacks the namespace, so the two
    // failures get different statuses.
    bool serverKnown = false;
    for (const auto &connection : FConnections) {
      if (!SameAsciiText(connection.Server, AServer))
        continue;
      serverKnown = true;
      if (!SameAsciiText(connection.Namespace, ANamespace))
        continue;
      if (connection.Error.Set)
        throw TWmiError(connection.Error.Message, connection.Error.HResult);
      return std::make_unique<TFixtureServices>(connection);
    }
    if (serverKnown)
      throw TWmiError("Invalid namespace", KInvalidNamespace);
    throw TWmiError("The RPC server is unavailable.", KServerUnavailable);
  }

private:
  std::vector<TFixtureConnection> FConnections;
};

// Stands for a connector that could not be set up: every use tells why.
class TBrokenConnector final : public IWmiConnector
{
public:
  explicit TBrokenConnector(std::string AError) : FError(std::move(AError)) {}
  std::unique_ptr<IWmiServices> Connect(const std::string &, const std::string &, int) override
  {
    // HResult 0: the failure comes from the fixture file, not from a COM status.
    throw TWmiError(FError, 0);
  }

private:
  std::string FError;
};

} // namespace

// Tries the map's exact lookup first, then a linear scan that ignores ASCII case; when two names
// differ only in case, the exact one wins, otherwise the first in map order.
std::optional<std::string> TWmiObject::Value(const std::string &AName) const
{
  const auto exact = Properties.find(AName);
  if (exact != Properties.end())
    return exact->second;
  for (const auto &[name, value] : Properties)
    if (SameAsciiText(name, AName))
      return value;
  return std::nullopt;
}

// Required members are "connections", a "namespace" for each connection and a "wql" for each
// query, while "server" defaults to empty; a parse error, missing member or wrong type raises
// inside the try and comes back as none, with AError starting "Invalid WMI fixture: ".
std::unique_ptr<IWmiConnector> CreateFixtureWmiConnector(const std::string &AJsonText, std::string &AError)
{
  try {
    const auto root = nlohmann::json::parse(AJsonText);
    std::vector<TFixtureConnection> connections;
    for (const auto &c : root.at("connections")) {
      TFixtureConnection connection;
      connection.Server = c.value("server", std::string());
      connection.Namespace = c.at("namespace").get<std::string>();
      connection.Error = ReadError(c);
      if (c.contains("queries")) {
        for (const auto &q : c.at("queries")) {
          TFixtureQuery query;
          query.Wql = q.at("wql").get<std::string>();
          query.Error = ReadError(q);
          if (q.contains("rows"))
            for (const auto &row : q.at("rows"))
              query.Rows.push_back(ReadObject(row));
          if (q.contains("failAfter")) {
            query.FailAfter = q.at("failAfter").get<std::size_t>();
            // A failAfter without its own error gets the generic one, so the enumerator always has
            // something to raise.
            if (!query.Error.Set)
              query.Error = {true, "Generic failure", 0x80041001};
          }
          connection.Queries.push_back(std::move(query));
        }
      }
      connections.push_back(std::move(connection));
    }
    // Cleared on success, so the caller may reuse a string that held an earlier error.
    AError.clear();
    return std::make_unique<TFixtureConnector>(std::move(connections));
  } catch (const std::exception &e) {
    AError = std::string("Invalid WMI fixture: ") + e.what();
    return nullptr;
  }
}

// An unset or empty variable selects the native connector; a file that cannot be opened or parsed
// yields a TBrokenConnector, so the failure shows at Connect rather than here.
std::unique_ptr<IWmiConnector> CreateWmiConnector()
{
  const char *fixture = std::getenv("PIGEONPOST_WMI_FIXTURE");
  if (!fixture || !*fixture)
    return CreateNativeWmiConnector();
  std::ifstream file(fixture, std::ios::binary);
  if (!file)
    return std::make_unique<TBrokenConnector>(std::string("Couldn't read the WMI fixture file ") + fixture);
  std::ostringstream text;
  text << file.rdbuf();
  std::string error;
  auto connector = CreateFixtureWmiConnector(text.str(), error);
  if (!connector)
    return std::make_unique<TBrokenConnector>(error);
  return connector;
}

// Only checks that the variable is set; a missing or malformed fixture file still counts as
// available and fails later, at Connect.
bool WmiAvailable()
{
  const char *fixture = std::getenv("PIGEONPOST_WMI_FIXTURE");
  return (fixture && *fixture) || NativeWmiAvailable();
}

} // namespace platform

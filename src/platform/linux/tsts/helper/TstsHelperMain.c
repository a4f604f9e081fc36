/*
 * pigeonpost-tsts: carries the terminal-server session calls of one server
 * over DCE/RPC on SMB named pipes, using Samba's client libraries.
 *
 * It runs as a child of the program, one per open server, and speaks a small
 * framed protocol on its standard input and output (see TstsHelperProtocol.h
 * in the parent). It marshals nothing itself: the parent hands it request
 * stub bytes and gets the reply stub bytes back. Keeping Samba in a process
 * of its own keeps its global state (configuration, talloc trees, debug
 * settings) away from the program's threads, and lets the parent abandon a
 * hung call by ending the process.
 *
 * Credentials arrive on the pipe only, never on the command line or in the
 * environment, and are never written anywhere.
 */
#include <errno.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <talloc.h>
#include <tevent.h>
#include <credentials.h>
#include <dcerpc.h>
#include <param.h>
#include <core/error.h>

enum
{
  MaxFrame = 1 << 20
};

/* Our end of the reply pipe. Samba's libraries print warnings on standard
 * output, so that is pointed at standard error once we hold our own copy. */
static int GReplyFd = -1;

static const char *const LsmPipe = "LSM_API_service";
static const char *const LegacyPipe = "Ctx_WinStation_API_service";

static bool ReadAll(int fd, void *buffer, size_t size)
{
  uint8_t *p = buffer;
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

static bool WriteAll(int fd, const void *buffer, size_t size)
{
  const uint8_t *p = buffer;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

static uint32_t GetU32(const uint8_t *p)
{
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void PutU32(uint8_t *p, uint32_t v)
{
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

/* Reply frame: length, status, Samba's Windows code for it, payload. */
static bool SendReply(uint32_t status, const uint8_t *payload, size_t size)
{
  uint8_t head[12];
  uint32_t werr = status == 0 ? 0 : W_ERROR_V(ntstatus_to_werror(NT_STATUS(status)));
  PutU32(head, (uint32_t)(8 + size));
  PutU32(head + 4, status);
  PutU32(head + 8, werr);
  return WriteAll(GReplyFd, head, sizeof head) && (size == 0 || WriteAll(GReplyFd, payload, size));
}

/* A length-prefixed string inside a request; NUL-terminated copy in ctx. */
static char *TakeString(TALLOC_CTX *ctx, const uint8_t **p, const uint8_t *end)
{
  if (end - *p < 4)
    return NULL;
  uint32_t n = GetU32(*p);
  *p += 4;
  if ((size_t)(end - *p) < n)
    return NULL;
  char *s = talloc_strndup(ctx, (const char *)*p, n);
  *p += n;
  return s;
}

struct TState
{
  TALLOC_CTX *mem;
  TALLOC_CTX *session; /* everything of the current target; freed by 'R' */
  struct tevent_context *ev;
  struct loadparm_context *lp;
  struct dcerpc_pipe *pipes[4]; /* enumeration, session, legacy, any other (tests) */
  uint32_t timeout;
  bool probed; /* the SMB port of the current target was probed */
  bool timedOut; /* the time-out ended a connection attempt */
  struct timespec start; /* of the current target: its time-out counts from here */
};

/* PIGEONPOST_TSTS_DEBUG: a line on standard error for each way a
 * connection departs from the direct path. */
static bool GDebug = false;

static void Note(const char *what, const char *host, uint32_t status)
{
  if (GDebug)
    fprintf(stderr, "pigeonpost-tsts: %s: %s (status 0x%08x)\n", host, what, status);
}

static uint32_t ProbeSmbPort(const char *host, const struct timespec *start, uint32_t timeoutSeconds);

/* Milliseconds left of the current target's time-out. */
static long TimeLeft(const struct timespec *start, uint32_t timeoutSeconds)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long elapsed = (long)(now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
  return (long)timeoutSeconds * 1000 - elapsed;
}

/* The authentication services an interface table names: the connect code
 * reads this list to pick the service principal. */
static const char *const AuthServiceNames[] = {"host"};
static const struct ndr_interface_string_array AuthServices = {1, AuthServiceNames};

static struct ndr_interface_table Table(const char *name, const char *uuid)
{
  struct ndr_interface_table t;
  memset(&t, 0, sizeof t);
  t.name = name;
  t.authservices = &AuthServices;
  GUID_from_string(uuid, &t.syntax_id.uuid);
  t.syntax_id.if_version = 1; /* version 1.0 */
  return t;
}

static bool IsPipeMissing(uint32_t s)
{
  return s == 0xC0000034 || s == 0xC000003A || s == 0xC00000AC || s == 0xC000000F;
}

/* Failures of the SMB connection or logon: trying a weaker RPC protection
 * level cannot help, and must not hide a wrong password. */
static bool IsFinal(uint32_t s)
{
  switch (s) {
  case 0xC000006D:
  case 0xC000006A:
  case 0xC0000064:
  case 0xC000006E:
  case 0xC0000071:
  case 0xC0000072:
  case 0xC0000234:
  case 0xC000023C:
  case 0xC000023D:
  case 0xC0000236:
  case 0xC00000B5:
  case 0xC00000CC:
  case 0xC00000BE:
  case 0xC000020C:
  case 0xC000020D:
  case 0xC0000241:
  case 0xC0000225:
  case 0xC000A2A1:
  case 0xC000005E:
    return true;
  default:
    return IsPipeMissing(s);
  }
}

/* The time-out of a connect: a TCP connect that is still waiting for the
 * peer's answer (a silent host, a port that drops) is aborted, which ends
 * Samba's attempt with an error at once. Connected sockets are left alone. */
static void AbortPendingConnects(struct tevent_context *ev, struct tevent_timer *timer, struct timeval now, void *data)
{
  (void)ev;
  (void)timer;
  (void)now;
  struct TState *st = data;
  st->timedOut = true;
  for (int fd = 3; fd < 1024; ++fd) {
    struct tcp_info info;
    socklen_t length = sizeof info;
    if (fd != GReplyFd && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_SYN_SENT)
      shutdown(fd, SHUT_RDWR);
  }
}

static uint32_t Connect(struct TState *st, const char *host, const char *name, const char *pipe, const char *level,
                        struct ndr_interface_table *table, struct cli_credentials *creds, struct dcerpc_pipe **out)
{
  char *binding = talloc_asprintf(st->session, "ncacn_np:%s[\\pipe\\%s%s%s%s%s]", host, pipe, *level ? "," : "", level,
                                  name ? ",target_hostname=" : "", name ? name : "");
  if (binding == NULL)
    return 0xC0000017;
  st->timedOut = false;
  long left = TimeLeft(&st->start, st->timeout);
  struct tevent_timer *timer = tevent_add_timer(
    st->ev, binding, tevent_timeval_current_ofs(0, (uint32_t)(left > 0 ? left : 1) * 1000), AbortPendingConnects, st);
  NTSTATUS status =
    timer == NULL ? NT_STATUS_NO_MEMORY : dcerpc_pipe_connect(st->session, out, binding, table, creds, st->ev, st->lp);
  talloc_free(binding);
  if (!NT_STATUS_IS_OK(status) && st->timedOut) {
    Note("no answer within the time-out", host, NT_STATUS_V(status));
    return 0xC00000B5;
  }
  /* No connection of its own before the first connect (it would cost a
   * round trip and carry nothing): only a failure that does not already
   * say what went wrong is checked against a plain TCP connect, so that
   * "not reachable" is told apart from "refused my account". */
  uint32_t code = NT_STATUS_V(status);
  if (code != 0 && !st->probed && !IsFinal(code)) {
    st->probed = true;
    uint32_t reachable = ProbeSmbPort(host, &st->start, st->timeout);
    Note(reachable == 0 ? "connect failed, the SMB port answers" : "connect failed, the SMB port does not answer", host,
         code);
    if (reachable != 0)
      return reachable;
  }
  if (NT_STATUS_IS_OK(status)) {
    dcerpc_binding_handle_set_timeout((*out)->binding_handle, st->timeout);
    /* A bind that Samba finished with AUTH3 (plain NTLMSSP) leaves its last
     * token referenced after freeing it; the alter context of the secondary
     * context would read and send that freed memory. Samba clears the same
     * reference itself after the other ways a bind ends. */
    memset(&(*out)->conn->security_state.tmp_auth_info, 0, sizeof(*out)->conn->security_state.tmp_auth_info);
  }
  return NT_STATUS_V(status);
}

/* Where the logon of a target comes from, in the order tried. */
enum
{
  FromNone = 0,
  FromTicket = 1,
  FromAccount = 2
};
struct TLogon
{
  struct cli_credentials *creds[2];
  uint8_t from[2];
  int count;
};

/* Kerberos names the service by host name (cifs/NAME for SMB, host/NAME
 * for the RPC bind); for an address there is no service principal, and
 * Samba rejects the attempt as a bad parameter. */
static bool IsAddress(const char *host)
{
  uint8_t buffer[16];
  return inet_pton(AF_INET, host, buffer) == 1 || inet_pton(AF_INET6, host, buffer) == 1;
}

/* Whether the system's resolver knows a name (DNS, the hosts file). */
static bool Resolves(const char *host)
{
  struct addrinfo hints, *list = NULL;
  memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, "445", &hints, &list) != 0 || list == NULL)
    return false;
  freeaddrinfo(list);
  return true;
}

/* The common head of 'O' and 'B': timeout, protection (0 privacy, then
 * integrity if the peer refuses privacy; 1 none, for test peers that cannot
 * authenticate RPC), host, user, domain, password, and the address where
 * the program found the host (may be empty). Fills ALogon with the
 * credentials to try; *host is what to connect to, *name the target's name
 * for the RPC authentication (NULL: the host itself). */
static bool TakeTarget(struct TState *st, const uint8_t **pp, const uint8_t *end, uint8_t *protection, char **host,
                       char **name, struct TLogon *logon)
{
  const uint8_t *p = *pp;
  memset(logon, 0, sizeof *logon);
  if (end - p < 5)
    return false;
  if (st->session == NULL)
    st->session = talloc_new(st->mem);
  st->probed = false;
  clock_gettime(CLOCK_MONOTONIC, &st->start);
  st->timeout = GetU32(p);
  if (st->timeout == 0 || st->timeout > 600)
    st->timeout = 30;
  *protection = p[4];
  p += 5;
  *host = TakeString(st->session, &p, end);
  char *user = TakeString(st->session, &p, end);
  char *domain = TakeString(st->session, &p, end);
  char *password = TakeString(st->session, &p, end);
  char *address = password != NULL ? TakeString(st->session, &p, end) : NULL;
  if (*host == NULL || user == NULL || domain == NULL || password == NULL || address == NULL || **host == '\0' ||
      strpbrk(*host, "[]\\,/= ") != NULL || strpbrk(address, "[]\\,/= ") != NULL) {
    if (password != NULL)
      memset(password, 0, strlen(password));
    return false;
  }
  *pp = p;
  /* The program resolves names by LLMNR and NetBIOS too, which this
   * system's resolver may not know: its address is used then, and the name
   * stays the target's name. A name the resolver knows is used as it is, so
   * that Kerberos can name the service by it. */
  *name = NULL;
  if (*address != '\0' && IsAddress(address) && !IsAddress(*host) && !Resolves(*host)) {
    *name = *host;
    *host = address;
  }

  /* The user's Kerberos ticket first when there is one and the target is a
   * name; then the stored account. A ticket's credential cache must name a
   * principal to count: an absent cache still "opens". */
  if (!IsAddress(*host)) {
    struct cli_credentials *ticket = cli_credentials_init(st->session);
    cli_credentials_set_conf(ticket, st->lp);
    const char *ccacheError = NULL;
    if (cli_credentials_set_ccache(ticket, st->lp, NULL, CRED_SPECIFIED, &ccacheError) == 0 &&
        cli_credentials_get_principal(ticket, st->session) != NULL) {
      /* Never NTLM with a ticket: it holds no password to answer with. */
      cli_credentials_set_kerberos_state(ticket, CRED_USE_KERBEROS_REQUIRED, CRED_SPECIFIED);
      logon->creds[logon->count] = ticket;
      logon->from[logon->count++] = FromTicket;
    } else {
      talloc_free(ticket);
    }
  }
  if (*user != '\0') {
    struct cli_credentials *account = cli_credentials_init(st->session);
    cli_credentials_set_conf(account, st->lp);
    cli_credentials_set_username(account, user, CRED_SPECIFIED);
    cli_credentials_set_domain(account, domain, CRED_SPECIFIED);
    cli_credentials_set_password(account, password, CRED_SPECIFIED);
    /* Kerberos for a name the KDC knows, NTLM for an address or a peer
     * outside the domain. */
    cli_credentials_set_kerberos_state(account, CRED_USE_KERBEROS_DESIRED, CRED_SPECIFIED);
    logon->creds[logon->count] = account;
    logon->from[logon->count++] = FromAccount;
  }
  if (logon->count == 0) {
    /* Neither: the guess (user name from the environment, no password)
     * fails at logon, which reports it as a logon failure. */
    struct cli_credentials *guess = cli_credentials_init(st->session);
    cli_credentials_set_conf(guess, st->lp);
    cli_credentials_guess(guess, st->lp);
    logon->creds[0] = guess;
    logon->from[0] = FromNone;
    logon->count = 1;
  }
  memset(password, 0, strlen(password));
  return true;
}

/* A plain TCP connect to the SMB port: Samba's connect reports an
 * unreachable or silent host with a generic status, while the caller must
 * tell "not reachable" apart from "refused my account". */
static uint32_t ProbeSmbPort(const char *host, const struct timespec *start, uint32_t timeoutSeconds)
{
  struct addrinfo hints, *list = NULL;
  memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, "445", &hints, &list) != 0 || list == NULL)
    return 0xC0000225; /* not found */
  uint32_t status = 0xC000023D; /* host unreachable */
  for (struct addrinfo *a = list; a != NULL; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0)
      continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    int err = rc == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
      long left = TimeLeft(start, timeoutSeconds);
      struct pollfd p = {fd, POLLOUT, 0};
      if (left <= 0 || poll(&p, 1, (int)left) <= 0) {
        err = ETIMEDOUT;
      } else {
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
          err = EIO;
      }
    }
    close(fd);
    if (err == 0) {
      status = 0;
      break;
    }
    status = err == ECONNREFUSED  ? 0xC0000236
             : err == ENETUNREACH ? 0xC000023C
             : err == ETIMEDOUT   ? 0xC00000B5
                                  : 0xC000023D;
  }
  freeaddrinfo(list);
  return status;
}

/* Connects at the strongest protection the peer accepts. */
static uint32_t ConnectProtected(struct TState *st, const char *host, const char *name, const char *pipe,
                                 uint8_t protection, struct ndr_interface_table *table, struct cli_credentials *creds,
                                 struct dcerpc_pipe **out)
{
  if (protection == 1)
    return Connect(st, host, name, pipe, "", table, creds, out);
  uint32_t status = Connect(st, host, name, pipe, "seal", table, creds, out);
  if (status != 0 && !IsFinal(status))
    status = Connect(st, host, name, pipe, "sign", table, creds, out);
  return status;
}

/* Network failures: the next credentials would meet the same silence. */
static bool IsNetworkFailure(uint32_t s)
{
  switch (s) {
  case 0xC00000B5:
  case 0xC00000CC:
  case 0xC00000BE:
  case 0xC000020C:
  case 0xC000020D:
  case 0xC0000241:
  case 0xC0000225:
  case 0xC000A2A1:
  case 0xC000023C:
  case 0xC000023D:
  case 0xC0000236:
    return true;
  default:
    return false;
  }
}

/* Connects with the first credentials of ALogon that work. A ticket the
 * server or its KDC does not take (another realm, a name without a service
 * principal, an expired ticket) gives way to the stored account, and is
 * dropped for the rest of this target so that the next pipe does not pay
 * for it again. Without an account, a refused ticket is the logon failure
 * it amounts to, whatever Samba's status for it. */
static uint32_t ConnectAs(struct TState *st, const char *host, const char *name, const char *pipe, uint8_t protection,
                          struct ndr_interface_table *table, struct TLogon *logon, struct dcerpc_pipe **out,
                          uint8_t *from)
{
  for (;;) {
    *from = logon->from[0];
    uint32_t status = ConnectProtected(st, host, name, pipe, protection, table, logon->creds[0], out);
    if (status == 0 || IsPipeMissing(status) || IsNetworkFailure(status) || logon->from[0] != FromTicket)
      return status;
    if (logon->count == 1)
      return IsFinal(status) || status == 0xC0000022 ? status : 0xC000006D;
    logon->creds[0] = logon->creds[1];
    logon->from[0] = logon->from[1];
    logon->count = 1;
  }
}

static uint8_t AuthLevel(struct dcerpc_pipe *p)
{
  enum dcerpc_AuthType type;
  enum dcerpc_AuthLevel level;
  dcerpc_binding_handle_auth_info(p->binding_handle, &type, &level);
  return (uint8_t)level;
}

/* The longest title or text (UTF-16 code units) the legacy call carries. */
enum
{
  LegacyMaxMessageLength = 512
};

/* 'O': the target, then the longest of the message's title and text (32
 * bits). Answers the generation (1 for the newer interfaces, 2 for the
 * legacy one), the RPC authentication level in use, where the logon came
 * from (1 the Kerberos ticket, 2 the stored account) and 1 when the
 * computer offers only the legacy interface and the message is longer than
 * it carries: nothing is connected then. */
static bool Open(struct TState *st, const uint8_t *p, const uint8_t *end)
{
  uint8_t protection = 0;
  char *host = NULL, *name = NULL;
  struct TLogon logon;
  if (!TakeTarget(st, &p, end, &protection, &host, &name, &logon) || end - p < 4)
    return SendReply(0xC000000D, NULL, 0);
  uint32_t longest = GetU32(p);

  struct ndr_interface_table enumTable = Table("TermSrvEnumeration", "88143fd0-c28d-4b2b-8fef-8d882f6a9390");
  struct ndr_interface_table sessionTable = Table("TermSrvSession", "484809d6-4239-471b-b5bc-61df8c23ac48");
  struct ndr_interface_table legacyTable = Table("winstation", "5ca4a760-ebb1-11cf-8611-00a0245420ed");
  uint32_t status = 0;
  for (int generation = 1; generation <= 2; ++generation) {
    const char *pipe = generation == 1 ? LsmPipe : LegacyPipe;
    struct ndr_interface_table *table = generation == 1 ? &enumTable : &legacyTable;
    struct dcerpc_pipe **slot = generation == 1 ? &st->pipes[0] : &st->pipes[2];
    uint8_t from = FromNone;
    if (generation == 2 && longest > LegacyMaxMessageLength) {
      uint8_t reply[4] = {2, 0, 0, 1};
      return SendReply(0, reply, sizeof reply);
    }
    status = ConnectAs(st, host, name, pipe, protection, table, &logon, slot, &from);
    if (status == 0 && generation == 1) {
      NTSTATUS s = dcerpc_secondary_context(st->pipes[0], &st->pipes[1], &sessionTable);
      status = NT_STATUS_V(s);
      if (status == 0)
        dcerpc_binding_handle_set_timeout(st->pipes[1]->binding_handle, st->timeout);
    }
    if (status == 0) {
      uint8_t reply[3] = {(uint8_t)generation, AuthLevel(*slot), from};
      return SendReply(0, reply, sizeof reply);
    }
    if (!IsPipeMissing(status))
      break;
  }
  return SendReply(status, NULL, 0);
}

/* 'B': the target, then a pipe name, an interface UUID and its major and
 * minor version (16 bits each): a bind to any interface, used to check the
 * protection levels against a peer that can authenticate RPC. Answers the
 * authentication level and type in use (SPNEGO carries Kerberos or NTLM)
 * and where the logon came from, as 'O' does. */
static bool Bind(struct TState *st, const uint8_t *p, const uint8_t *end)
{
  uint8_t protection = 0;
  char *host = NULL, *name = NULL;
  struct TLogon logon;
  char *pipe = TakeTarget(st, &p, end, &protection, &host, &name, &logon) ? TakeString(st->session, &p, end) : NULL;
  char *uuid = pipe ? TakeString(st->session, &p, end) : NULL;
  if (uuid == NULL || end - p < 4 || strpbrk(pipe, "[]\\,/ ") != NULL)
    return SendReply(0xC000000D, NULL, 0);
  struct ndr_interface_table table = Table("any", uuid);
  table.syntax_id.if_version = ((uint32_t)p[2] | ((uint32_t)p[3] << 8)) << 16 | (uint32_t)p[0] | ((uint32_t)p[1] << 8);
  uint8_t from = FromNone;
  uint32_t status = ConnectAs(st, host, name, pipe, protection, &table, &logon, &st->pipes[3], &from);
  if (status != 0)
    return SendReply(status, NULL, 0);
  enum dcerpc_AuthType type;
  enum dcerpc_AuthLevel level;
  dcerpc_binding_handle_auth_info(st->pipes[3]->binding_handle, &type, &level);
  uint8_t reply[3] = {(uint8_t)level, (uint8_t)type, from};
  return SendReply(0, reply, sizeof reply);
}

/* 'C': interface (0 enumeration, 1 session, 2 legacy, 3 bound by 'B'), operation number
 * (16 bits), request stub. Answers the reply stub. */
static bool Call(struct TState *st, const uint8_t *p, const uint8_t *end)
{
  if (end - p < 3 || p[0] > 3 || st->pipes[p[0]] == NULL)
    return SendReply(0xC0000008, NULL, 0);
  struct dcerpc_pipe *pipe = st->pipes[p[0]];
  uint32_t opnum = (uint32_t)p[1] | ((uint32_t)p[2] << 8);
  p += 3;
  TALLOC_CTX *call = talloc_new(st->mem);
  uint8_t *out = NULL;
  size_t outLength = 0;
  uint32_t outFlags = 0;
  NTSTATUS status = dcerpc_binding_handle_raw_call(pipe->binding_handle, NULL, opnum, 0, p, (size_t)(end - p), call,
                                                   &out, &outLength, &outFlags);
  bool ok = NT_STATUS_IS_OK(status) ? SendReply(0, out, outLength) : SendReply(NT_STATUS_V(status), NULL, 0);
  talloc_free(call);
  return ok;
}

/* 'Q': a call as 'C' whose answer changes nothing (closing a handle): no
 * reply frame, so that the parent need not wait for it. */
static bool QuietCall(struct TState *st, const uint8_t *p, const uint8_t *end)
{
  if (end - p < 3 || p[0] > 3 || st->pipes[p[0]] == NULL)
    return true;
  struct dcerpc_pipe *pipe = st->pipes[p[0]];
  uint32_t opnum = (uint32_t)p[1] | ((uint32_t)p[2] << 8);
  p += 3;
  TALLOC_CTX *call = talloc_new(st->mem);
  uint8_t *out = NULL;
  size_t outLength = 0;
  uint32_t outFlags = 0;
  dcerpc_binding_handle_raw_call(pipe->binding_handle, NULL, opnum, 0, p, (size_t)(end - p), call, &out, &outLength,
                                 &outFlags);
  talloc_free(call);
  return true;
}

/* 'R': forget the current target (connections, credentials) so that the
 * parent can reuse this process for another server without paying for
 * Samba's start-up again. */
static bool Reset(struct TState *st)
{
  talloc_free(st->session);
  st->session = NULL;
  memset(st->pipes, 0, sizeof st->pipes);
  return SendReply(0, NULL, 0);
}

/* Samba's log level for PIGEONPOST_TSTS_DEBUG (1-10), capped at 9: at 10
 * the NTLM code prints its messages whole (the user, the domain, the
 * server's challenge and the response, which can be cracked offline). The
 * classes of the authentication code stay silent at every level too. */
enum
{
  MaxDebugLevel = 9
};

static const char *DebugLevel(char *buffer, size_t size)
{
  const char *debug = getenv("PIGEONPOST_TSTS_DEBUG");
  bool valid = debug != NULL && debug[0] >= '1' && debug[0] <= '9' &&
               (debug[1] == '\0' || (debug[0] == '1' && debug[1] == '0' && debug[2] == '\0'));
  if (!valid)
    return "0";
  int level = atoi(debug);
  snprintf(buffer, size, "%d auth:0 auth_audit:0 auth_json_audit:0 kerberos:0",
           level > MaxDebugLevel ? MaxDebugLevel : level);
  return buffer;
}

/* Ends this helper with the program: the kernel's signal when the thread
 * that started it goes, and a check that the parent it was started by is
 * still the parent (it may have gone before the signal was asked for). */
static bool FollowParent(int argc, char **argv)
{
  if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
    return false;
  if (argc < 2)
    return true;
  char *end = NULL;
  long parent = strtol(argv[1], &end, 10);
  return end != NULL && *end == '\0' && parent > 0 && getppid() == (pid_t)parent;
}

int main(int argc, char **argv)
{
  /* Passwords pass through this process: never into a core file, and not
   * readable through /proc by others. */
  struct rlimit noCore = {0, 0};
  if (setrlimit(RLIMIT_CORE, &noCore) != 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
    return 2;
  if (!FollowParent(argc, argv))
    return 2;
  signal(SIGPIPE, SIG_IGN);
  GReplyFd = dup(1);
  if (GReplyFd < 0 || dup2(2, 1) < 0)
    return 2;
  struct TState st;
  memset(&st, 0, sizeof st);
  st.mem = talloc_new(NULL);
  st.ev = tevent_context_init(st.mem);
  st.lp = loadparm_init_global(false);
  if (st.ev == NULL || st.lp == NULL || !NT_STATUS_IS_OK(dcerpc_init()))
    return 2;
  /* Defaults only: the machine's own smb.conf is for its server. */
  /* Samba's own diagnostics on standard error, which the parent passes on
   * only when PIGEONPOST_TSTS_DEBUG is set: its value, when a level 1-10,
   * is Samba's log level (at most 9, see DebugLevel). */
  char levelBuffer[128];
  lpcfg_set_cmdline(st.lp, "log level", DebugLevel(levelBuffer, sizeof levelBuffer));
  lpcfg_set_cmdline(st.lp, "client signing", "required");
  lpcfg_set_cmdline(st.lp, "client ipc signing", "required");
  lpcfg_set_cmdline(st.lp, "client min protocol", "SMB2_02");
  /* Port 445 only: no second connection to the NetBIOS session port. */
  lpcfg_set_cmdline(st.lp, "smb ports", "445");
  GDebug = getenv("PIGEONPOST_TSTS_DEBUG") != NULL;

  for (;;) {
    uint8_t head[4];
    if (!ReadAll(0, head, sizeof head))
      break;
    uint32_t size = GetU32(head);
    if (size == 0 || size > MaxFrame)
      break;
    uint8_t *frame = talloc_size(st.mem, size);
    if (frame == NULL || !ReadAll(0, frame, size))
      break;
    bool ok = false;
    if (frame[0] == 'O')
      ok = Open(&st, frame + 1, frame + size);
    else if (frame[0] == 'R')
      ok = Reset(&st);
    else if (frame[0] == 'B')
      ok = Bind(&st, frame + 1, frame + size);
    else if (frame[0] == 'C')
      ok = Call(&st, frame + 1, frame + size);
    else if (frame[0] == 'Q')
      ok = QuietCall(&st, frame + 1, frame + size);
    memset(frame, 0, size);
    talloc_free(frame);
    if (!ok)
      break;
  }
  talloc_free(st.mem);
  return 0;
}

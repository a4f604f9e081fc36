/*
 * Seals byte strings with AES-256-GCM under one 32-byte key per user and opens them again. The key
 * comes from the desktop Secret Service through libsecret when a session bus seems present;
 * otherwise it comes from a key file in the user's data folder. All four public methods go through
 * GetKey under one mutex. GetKey asks the Secret Service at most once per object, keeps a key it
 * finds, and otherwise reads the file on each call, creating it only when sealing. A blob is a
 * four-byte format tag, a 12-byte nonce, the ciphertext and a 16-byte GCM tag. The associated data
 * is the format tag plus, for field-bound blobs, the field name. When the Secret Service key fails
 * to open a blob, opening retries with the file key, so data sealed before a Secret Service
 * appeared still opens.
 */
#include "platform/SecretProtection.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <chrono>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

// Overwrites the bytes through OPENSSL_cleanse, which the optimiser does not drop as a dead store;
// a null pointer or a zero size does nothing.
void SecureZero(void *AData, std::size_t ASize)
{
  if (AData && ASize)
    OPENSSL_cleanse(AData, ASize);
}

namespace {

using TBytes = std::vector<std::uint8_t>;

// The key length AES-256 needs; the key file must be exactly this size.
constexpr std::size_t KeySize = 32;
// Set explicitly with EVP_CTRL_GCM_SET_IVLEN in both Seal and Open, so both sides agree on the
// nonce length.
constexpr std::size_t NonceSize = 12;
constexpr std::size_t TagSize = 16;
// Leads every unbound blob and is its whole associated data, so changing a blob's tag to
// FieldMagic makes authentication fail rather than change the format.
constexpr char Magic[4] = {'P', 'P', 'S', '1'};
// Sealed bound to a field: the field's name is part of the associated data.
constexpr char FieldMagic[4] = {'P', 'P', 'S', '2'};
// A locked keyring may ask the user to unlock it; the program must not wait
// for that forever.
constexpr auto SecretServiceTimeout = std::chrono::seconds(5);

// A key that wipes itself.
struct TKey
{
  // Starts as zeros; it is filled by ReadKeyFile, DecodeKey or RAND_bytes, or by copying another
  // key's Bytes.
  std::array<std::uint8_t, KeySize> Bytes{};
  ~TKey() { SecureZero(Bytes.data(), Bytes.size()); }
};

// Reads errno when called, so it must run before any other call that could change errno;
// CreateKeyFile restores errno for this reason.
std::string ErrnoText(const std::string &AWhat) { return AWhat + ": " + std::strerror(errno); }

// ---- the key file ----------------------------------------------------------

std::string KeyFileDirectory()
{
  // XDG_DATA_HOME counts only if absolute; next comes an absolute HOME, then the passwd entry of
  // the effective user. For example, HOME=/home/u with no XDG_DATA_HOME gives /home/u/.local/share
  // followed by the fixed subpath. An empty result means no usable folder.
  std::string base;
  if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    base = xdg;
  else {
    std::string home;
    if (const char *env = std::getenv("HOME"); env && env[0] == '/')
      home = env;
    else if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir)
      home = pw->pw_dir;
    if (home.empty())
      return {};
    base = home + "/.local/share";
  }
  return base + "/Tarnwick/Pigeonpost/keys";
}

bool MakeDirectories(const std::string &APath, std::string &AError)
{
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos+1 skips the leading slash. For "/a/b" the steps are "/a", then "/a/b"
    // once find returns npos and substr takes the whole path, which also ends the loop.
    pos = APath.find('/', pos + 1);
    partial = APath.substr(0, pos);
    if (partial.empty())
      continue;
    // EEXIST is accepted so that folders that already exist are passed over; new folders get mode
    // 0700, as narrowed by the umask.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      AError = ErrnoText("Cannot create " + partial);
      return false;
    }
  }
  // The key folder itself must be ours and closed to others.
  struct stat st
  {};
  // lstat does not follow links, so a symbolic link standing in for the key folder is refused.
  if (lstat(APath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    AError = "The key folder " + APath + " is not a folder owned by this user";
    return false;
  }
  // Group and other bits are cleared only when any are set; an owner's folder with 0700 already is
  // left alone.
  if ((st.st_mode & 077) != 0 && chmod(APath.c_str(), 0700) != 0) {
    AError = ErrnoText("Cannot restrict " + APath);
    return false;
  }
  return true;
}

// Missing lets GetKey create a new key file. Refused means a file is present but unusable, so it
// is reported and never replaced.
enum class TReadResult
{
  Ok,
  Missing,
  Refused
};

TReadResult ReadKeyFile(const std::string &APath, TKey &AKey, std::string &AError)
{
  // With O_NOFOLLOW a symbolic link at the path fails to open and counts as Refused, not Missing.
  const int fd = open(APath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return TReadResult::Missing;
    AError = ErrnoText("Cannot open the key file " + APath);
    return TReadResult::Refused;
  }
  struct stat st
  {};
  TReadResult result = TReadResult::Refused;
  // The checks use fstat on the descriptor that is read, so they apply to the same file whose
  // bytes are taken.
  if (fstat(fd, &st) != 0)
    AError = ErrnoText("Cannot examine the key file " + APath);
  else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    AError = "The key file " + APath + " must be a file of this user readable by nobody else";
  else if (st.st_size != off_t(KeySize))
    AError = "The key file " + APath + " is damaged";
  else {
    std::size_t done = 0;
    // Reads until 32 bytes arrive, retrying on EINTR; an early end of file or an error leaves done
    // short and the read fails.
    while (done < KeySize) {
      const ssize_t n = read(fd, AKey.Bytes.data() + done, KeySize - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR)
          continue;
        break;
      }
      done += std::size_t(n);
    }
    if (done == KeySize)
      result = TReadResult::Ok;
    else
      AError = "The key file " + APath + " could not be read";
  }
  close(fd);
  return result;
}

bool CreateKeyFile(const std::string &ADirectory, const std::string &APath, std::string &AError)
{
  if (!MakeDirectories(ADirectory, AError))
    return false;
  TKey key;
  if (RAND_bytes(key.Bytes.data(), int(KeySize)) != 1) {
    AError = "No random numbers for a new key";
    return false;
  }
  // Written under a temporary name and linked into place, so that a second
  // process starting at the same moment never reads a half-written key.
  const std::string temp = APath + ".tmp" + std::to_string(getpid());
  // Clears a leftover temporary file of the same process ID, which would otherwise make the O_EXCL
  // open below fail.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    AError = ErrnoText("Cannot create the key file " + temp);
    return false;
  }
  // fsync before linking makes the full key durable before its final name can appear.
  const bool written = write(fd, key.Bytes.data(), KeySize) == ssize_t(KeySize) && fsync(fd) == 0;
  close(fd);
  if (!written) {
    AError = ErrnoText("Cannot write the key file " + temp);
    unlink(temp.c_str());
    return false;
  }
  // EEXIST means another process placed its key first. That counts as success, because the caller
  // rereads the final path and so uses whichever key won.
  const bool linked = link(temp.c_str(), APath.c_str()) == 0 || errno == EEXIST;
  // Saved because the unlink below may overwrite errno before ErrnoText reads it.
  const int linkErrno = errno;
  unlink(temp.c_str());
  if (!linked) {
    errno = linkErrno;
    AError = ErrnoText("Cannot place the key file " + APath);
    return false;
  }
  return true;
}

// ---- the Secret Service ------------------------------------------------------

const SecretSchema *KeySchema()
{
  // One string attribute, "purpose", ended by the null-named entry; lookup and store both match on
  // purpose = KeyPurpose, so each user holds one such item.
  static const SecretSchema schema = {
    "com.tarnwick.Pigeonpost.PasswordKey",
    SECRET_SCHEMA_NONE,
    {
      {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
  };
  return &schema;
}

constexpr const char *KeyPurpose = "stored-passwords";

// Without a session bus libsecret would try to start one (and may hang or
// spawn a daemon); a machine without one has no Secret Service anyway.
bool SessionBusLikely()
{
  // A set bus address counts as enough; otherwise a socket named bus in the runtime folder must
  // exist.
  if (const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return true;
  if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st
    {};
    const std::string bus = std::string(runtime) + "/bus";
    return stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  return false;
}

// Shared through shared_ptr by the caller and the worker thread, so a worker that outlasts the
// timeout still writes into live memory; Lock guards Finished, Ok, Value and Error.
struct TServiceCall
{
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  bool Ok = false;
  std::string Value; // the key, Base64
  std::string Error;
  GCancellable *Cancellable = g_cancellable_new();
  ~TServiceCall()
  {
    SecureZero(Value.data(), Value.size());
    g_object_unref(Cancellable);
  }
};

// Runs one libsecret call on its own thread and gives up after the timeout;
// the abandoned call is cancelled and ends on its own.
template <class F> std::shared_ptr<TServiceCall> RunServiceCall(F ABody)
{
  auto call = std::make_shared<TServiceCall>();
  // Detached: nothing joins the thread, and its copy of call keeps the state alive until it ends.
  std::thread([call, ABody]() {
    GError *error = nullptr;
    std::string value;
    // The body runs without Lock held, so the caller can wait on Done in the meantime.
    const bool ok = ABody(call->Cancellable, &error, value);
    std::lock_guard lock(call->Lock);
    // Success needs both a true result and no GError.
    call->Ok = ok && !error;
    call->Value = std::move(value);
    if (error) {
      call->Error = error->message ? error->message : "Secret Service error";
      g_error_free(error);
    }
    call->Finished = true;
    call->Done.notify_all();
  }).detach();
  std::unique_lock lock(call->Lock);
  // The predicate form ignores spurious wakeups; on timeout the call is cancelled and marked
  // failed.
  if (!call->Done.wait_for(lock, SecretServiceTimeout, [&] { return call->Finished; })) {
    g_cancellable_cancel(call->Cancellable);
    call->Error = "The Secret Service did not answer in time";
    call->Ok = false;
  }
  return call;
}

bool DecodeKey(const std::string &ABase64, TKey &AKey)
{
  std::array<std::uint8_t, 48> buffer{};
  // Only the exact form StoreServiceKey writes is accepted: 44 characters decode as 11 × 3 = 33
  // bytes, and any other length or a decode error (-1) is refused. The buffer is wiped either way.
  if (ABase64.size() != 44)
    return false;
  const int n = EVP_DecodeBlock(buffer.data(), reinterpret_cast<const unsigned char *>(ABase64.data()), 44);
  const bool ok = n == 33; // 32 bytes plus one padding byte decoded as zero
  if (ok)
    std::memcpy(AKey.Bytes.data(), buffer.data(), KeySize);
  SecureZero(buffer.data(), buffer.size());
  return ok;
}

enum class TServiceResult
{
  Found,
  NotFound,
  Unavailable
};

TServiceResult LookupServiceKey(TKey &AKey, std::string &AError)
{
  auto call = RunServiceCall([](GCancellable *ACancellable, GError **AError, std::string &AValue) {
    gchar *secret = secret_password_lookup_sync(KeySchema(), ACancellable, AError, "purpose", KeyPurpose, nullptr);
    if (secret) {
      AValue = secret;
      secret_password_free(secret);
    }
    // A missing item gives a null secret and no error, so the call still succeeds with an empty
    // Value, which is read below as NotFound.
    return true;
  });
  std::lock_guard lock(call->Lock);
  if (!call->Ok) {
    AError = call->Error;
    return TServiceResult::Unavailable;
  }
  if (call->Value.empty())
    return TServiceResult::NotFound;
  // A damaged entry counts as Unavailable, not NotFound, so GetKey does not store a new key over
  // it.
  if (!DecodeKey(call->Value, AKey)) {
    AError = "The key in the Secret Service is damaged";
    return TServiceResult::Unavailable;
  }
  return TServiceResult::Found;
}

bool StoreServiceKey(TKey &AKey, std::string &AError)
{
  if (RAND_bytes(AKey.Bytes.data(), int(KeySize)) != 1) {
    AError = "No random numbers for a new key";
    return false;
  }
  // EVP_EncodeBlock writes 44 characters for 32 bytes plus a terminating NUL, hence room for 45
  // and the resize to 44.
  std::string encoded(45, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()), AKey.Bytes.data(), int(KeySize));
  encoded.resize(44);
  // Captured by value, so the text stays valid for a worker thread that may outlast this function.
  auto call = RunServiceCall([encoded](GCancellable *ACancellable, GError **AError, std::string &) {
    return secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, "Pigeonpost stored-password key",
                                      encoded.c_str(), ACancellable, AError, "purpose", KeyPurpose, nullptr) != FALSE;
  });
  SecureZero(encoded.data(), encoded.size());
  std::lock_guard lock(call->Lock);
  if (!call->Ok)
    AError = call->Error;
  return call->Ok;
}

// ---- AES-256-GCM -------------------------------------------------------------

// The associated data: the format tag, and for bound blobs the field.
TBytes AssociatedData(const char (&AMagic)[4], const std::string *AField)
{
  // For example, a field "smtp" gives eight bytes: the four tag bytes followed by the four bytes
  // of the name.
  TBytes aad(AMagic, AMagic + sizeof(AMagic));
  if (AField)
    aad.insert(aad.end(), AField->begin(), AField->end());
  return aad;
}

// AField null: the unbound format, kept for tests of old blobs.
bool Seal(const TKey &AKey, const TBytes &AData, const std::string *AField, TBytes &AOut, std::string &AError)
{
  const char(&magic)[4] = AField ? FieldMagic : Magic;
  const TBytes aad = AssociatedData(magic, AField);
  std::array<std::uint8_t, NonceSize> nonce{};
  if (RAND_bytes(nonce.data(), int(NonceSize)) != 1) {
    AError = "No random numbers for a nonce";
    return false;
  }
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  // Layout: tag, nonce, ciphertext and GCM tag; a 10-byte input gives 4 + 12 + 10 + 16 = 42 bytes.
  TBytes out(sizeof(Magic) + NonceSize + AData.size() + TagSize);
  std::memcpy(out.data(), magic, sizeof(Magic));
  std::memcpy(out.data() + sizeof(Magic), nonce.data(), NonceSize);
  std::uint8_t *cipher = out.data() + sizeof(Magic) + NonceSize;
  int len = 0;
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(NonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, AKey.Bytes.data(), nonce.data()) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), int(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx, cipher, &len, AData.data(), int(AData.size())) == 1;
  int finalLen = 0;
  // GCM adds no bytes at the final step, so the 16-byte tag goes straight after the ciphertext.
  ok = ok && EVP_EncryptFinal_ex(ctx, cipher + len, &finalLen) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(TagSize), cipher + AData.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    AError = "Encryption failed";
    return false;
  }
  AOut = std::move(out);
  return true;
}

// Opens either format: an unbound blob whatever AField, a bound one only
// for its own field.
bool Open(const TKey &AKey, const TBytes &AProtected, const std::string &AField, TBytes &AData)
{
  // 32 bytes is the size of a blob sealed from empty input; anything shorter cannot hold tag,
  // nonce and GCM tag.
  if (AProtected.size() < sizeof(Magic) + NonceSize + TagSize)
    return false;
  TBytes aad;
  // The leading tag chooses the associated data; an unbound blob ignores AField.
  if (std::memcmp(AProtected.data(), Magic, sizeof(Magic)) == 0)
    aad = AssociatedData(Magic, nullptr);
  else if (std::memcmp(AProtected.data(), FieldMagic, sizeof(FieldMagic)) == 0)
    aad = AssociatedData(FieldMagic, &AField);
  else
    return false;
  const std::uint8_t *nonce = AProtected.data() + sizeof(Magic);
  const std::uint8_t *cipher = nonce + NonceSize;
  const std::size_t cipherSize = AProtected.size() - sizeof(Magic) - NonceSize - TagSize;
  TBytes tag(cipher + cipherSize, cipher + cipherSize + TagSize);
  TBytes plain(cipherSize);
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  int finalLen = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(NonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, AKey.Bytes.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), int(aad.size())) == 1 &&
            EVP_DecryptUpdate(ctx, plain.data(), &len, cipher, int(cipherSize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(TagSize), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, plain.data() + len, &finalLen) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    SecureZero(plain.data(), plain.size());
    return false;
  }
  AData = std::move(plain);
  return true;
}

// ---- the protection ----------------------------------------------------------

class TLinuxSecretProtection : public ISecretProtection
{
public:
  explicit TLinuxSecretProtection(TSecretWarningHandler AOnWarning) : FOnWarning(std::move(AOnWarning)) {}

  bool Protect(const TBytes &AData, TBytes &AProtected, std::string &AError) override
  {
    return SealWith(AData, nullptr, AProtected, AError);
  }

  bool ProtectField(const TBytes &AData, const std::string &AField, TBytes &AProtected, std::string &AError) override
  {
    return SealWith(AData, &AField, AProtected, AError);
  }

  bool Unprotect(const TBytes &AProtected, TBytes &AData, std::string &AError) override
  {
    // An empty field name: a bound blob opens this way only if it was sealed with an empty field
    // name.
    return UnprotectField(AProtected, std::string(), AData, AError);
  }

  bool UnprotectField(const TBytes &AProtected, const std::string &AField, TBytes &AData, std::string &AError) override
  {
    std::lock_guard lock(FLock);
    TKey key;
    // Opening passes false, so it never creates a key; only sealing does.
    if (!GetKey(false, key, AError))
      return false;
    if (Open(key, AProtected, AField, AData))
      return true;
    // Sealed while the other key store was in use on this account?
    TKey other;
    std::string ignored;
    // Tried only when the main key came from the Secret Service; the file is read without being
    // created, and its errors are dropped.
    if (FromService() && ReadKeyFile(KeyFilePath(), other, ignored) == TReadResult::Ok &&
        Open(other, AProtected, AField, AData))
      return true;
    AError = "The data was protected by another user or on another machine, or is damaged";
    return false;
  }

private:
  bool SealWith(const TBytes &AData, const std::string *AField, TBytes &AProtected, std::string &AError)
  {
    std::lock_guard lock(FLock);
    TKey key;
    // Sealing passes true, so a missing key file is created.
    if (!GetKey(true, key, AError))
      return false;
    return Seal(key, AData, AField, AProtected, AError);
  }

  static std::string KeyFilePath() { return KeyFileDirectory() + "/password.key"; }
  bool FromService() const { return FServiceKey.has_value(); }

  // Order: the kept Secret Service key, then a single Secret Service attempt per object, then the
  // key file.
  bool GetKey(bool ACreate, TKey &AKey, std::string &AError)
  {
    if (FServiceKey) {
      AKey.Bytes = FServiceKey->Bytes;
      return true;
    }
    if (!FServiceTried) {
      FServiceTried = true;
      if (SessionBusLikely()) {
        std::string error;
        TKey key;
        TServiceResult found = LookupServiceKey(key, error);
        // Only NotFound leads to storing a new key; an unavailable or damaged entry goes on to the
        // key file.
        if (found == TServiceResult::NotFound && StoreServiceKey(key, error))
          found = TServiceResult::Found;
        if (found == TServiceResult::Found) {
          FServiceKey.emplace();
          FServiceKey->Bytes = key.Bytes;
          AKey.Bytes = key.Bytes;
          return true;
        }
        // Kept for the warning issued when the key file is used.
        FServiceError = error;
      } else
        FServiceError = "no session bus";
    }
    // The key file: the directory follows the environment of the moment, so
    // it is looked up on every call.
    const std::string directory = KeyFileDirectory();
    if (directory.empty()) {
      AError = "No home folder for a key file";
      return false;
    }
    const std::string path = directory + "/password.key";
    TReadResult read = ReadKeyFile(path, AKey, AError);
    if (read == TReadResult::Missing && ACreate) {
      if (!CreateKeyFile(directory, path, AError))
        return false;
      // Reread rather than reusing the new key, so a key placed first by another process is the
      // one used.
      read = ReadKeyFile(path, AKey, AError);
    }
    if (read == TReadResult::Missing)
      AError = "No key for this user";
    // The warning is issued once per distinct path and again if the folder, which follows the
    // environment, changes.
    if (read == TReadResult::Ok && FWarnedPath != path) {
      FWarnedPath = path;
      // The handler may be empty, in which case nothing is reported.
      if (FOnWarning)
        FOnWarning("No Secret Service is available (" + FServiceError +
                   "); the key for stored passwords is kept in the file " + path + ", readable by this user only");
    }
    return read == TReadResult::Ok;
  }

  TSecretWarningHandler FOnWarning;
  std::mutex FLock;
  bool FServiceTried = false;
  // Set only on a successful lookup or store; once set, it is used on every later call.
  std::optional<TKey> FServiceKey;
  std::string FServiceError;
  std::string FWarnedPath;
};

} // namespace

std::unique_ptr<ISecretProtection> CreateSecretProtection(TSecretWarningHandler AOnWarning)
{
  return std::make_unique<TLinuxSecretProtection>(std::move(AOnWarning));
}

} // namespace platform

// The desktop's Secret Service through libsecret, as a module beside the program
// (zrv_secretservice): libsecret brings GIO and half a dozen more libraries, which the
// program loads only when a protected value is read or written. Plain C calls, so the
// module needs nothing of the program.

#include "platform/secrets/service/SecretServiceModule.h"

#include <libsecret/secret.h>

#include <cstring>

namespace {

const SecretSchema *keySchema()
{
    static const SecretSchema schema = {
        "org.zorvane.SettingsProtection",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}
constexpr const char *kPurpose = "master-key";

// A copy the caller frees with zrv_secretservice_free.
char *copyOf(const char *text)
{
    return text ? strdup(text) : nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int zrv_secretservice_lookup(int version,
                                                                               char **text)
{
    *text = nullptr;
    if (version != kSecretServiceModuleVersion)
        return kSecretServiceFailed;
    GError *error = nullptr;
    gchar *secret =
        secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        *text = copyOf(error->message);
        g_error_free(error);
        return kSecretServiceFailed;
    }
    if (!secret)
        return kSecretServiceNone;
    *text = copyOf(secret);
    secret_password_free(secret);
    return kSecretServiceDone;
}

extern "C" __attribute__((visibility("default"))) int
zrv_secretservice_store(int version, const char *secret, char **failure)
{
    *failure = nullptr;
    if (version != kSecretServiceModuleVersion)
        return kSecretServiceFailed;
    GError *error = nullptr;
    const gboolean ok = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                                   "Zorvane settings protection key", secret,
                                                   nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        *failure = copyOf(error->message);
        g_error_free(error);
        return kSecretServiceFailed;
    }
    return ok ? kSecretServiceDone : kSecretServiceFailed;
}

extern "C" __attribute__((visibility("default"))) void zrv_secretservice_free(char *text)
{
    std::free(text);
}

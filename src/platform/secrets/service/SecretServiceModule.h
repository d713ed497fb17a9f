#pragma once
// What the secrets code asks of the Secret Service module (zrv_secretservice): look up
// and store the master key's text. Loaded on first use, so that starting the program
// does not load libsecret and GIO.

// Raised whenever these calls change, so that a module from another build is refused.
constexpr int kSecretServiceModuleVersion = 1;

// What a call returns; `text` or `failure` then holds the key's text or the reason
// (free it with the module's free function).
constexpr int kSecretServiceDone = 1;
constexpr int kSecretServiceNone = 0;
constexpr int kSecretServiceFailed = -1;

using SecretServiceLookupFn = int (*)(int version, char **text);
using SecretServiceStoreFn = int (*)(int version, const char *secret, char **failure);
using SecretServiceFreeFn = void (*)(char *text);
constexpr const char kSecretServiceLookupSymbol[] = "zrv_secretservice_lookup";
constexpr const char kSecretServiceStoreSymbol[] = "zrv_secretservice_store";
constexpr const char kSecretServiceFreeSymbol[] = "zrv_secretservice_free";

#include "platform/linux/secret_service.hpp"

#include <cstring>

#include <fmt/format.h>
#include <libsecret/secret.h>

namespace vellumora::platform {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {"com.vellumora.player",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

std::string failure(GError* error) {
    std::string text = fmt::format("Platform secure storage failure: {}",
                                   error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return text;
}

GHashTable* attributes(const std::string& entry) {
    GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attrs, const_cast<char*>("service"),
                        g_strdup(std::string(kCredentialService).c_str()));
    g_hash_table_insert(attrs, const_cast<char*>("entry"), g_strdup(entry.c_str()));
    return attrs;
}

// A connection to the Secret Service of its own for each operation, rather than libsecret's
// shared one: the shared one caches item properties (such as "Locked") that are only refreshed
// when someone iterates the default main context, which no thread here does.
SecretService* open_service(GError** error) {
    return secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                    nullptr, error);
}

}  // namespace

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view entry_view) {
    const std::string entry(entry_view);
    GError* error = nullptr;
    SecretService* service = open_service(&error);
    if (service == nullptr) return fail(failure(error));
    GHashTable* attrs = attributes(entry);
    // Searching ourselves (rather than the password shortcut) tells a locked item apart from a
    // missing one: a locked keyring must be an error, never "no secret".
    GList* items = secret_service_search_sync(
        service, schema(), attrs,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &error);
    g_hash_table_unref(attrs);
    g_object_unref(service);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return fail(failure(error));
    }
    if (items == nullptr) return std::optional<std::string>{};
    auto* item = static_cast<SecretItem*>(items->data);
    Result<std::optional<std::string>> out = std::optional<std::string>{};
    if (secret_item_get_locked(item)) {
        out = fail("Platform secure storage failure: the keyring is locked");
    } else if (SecretValue* value = secret_item_get_secret(item); value == nullptr) {
        out = fail("Platform secure storage failure: the secret could not be read");
    } else {
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
            out = fail("Data is not UTF-8 encoded");
        } else {
            out = std::optional<std::string>(std::string(bytes, length));
        }
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return out;
}

Result<void> SecretServiceStore::write(std::string_view entry_view, std::string_view secret) {
    const std::string entry(entry_view);
    const std::string label = fmt::format("Vellumora: {}", entry);
    GError* error = nullptr;
    // One call that replaces the item in place: the old secret is never deleted first, so a
    // failed write leaves it as it was.
    SecretService* service = open_service(&error);
    if (service == nullptr) return fail(failure(error));
    SecretValue* value =
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GHashTable* attrs = attributes(entry);
    gboolean ok = secret_service_store_sync(service, schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), value, nullptr, &error);
    g_hash_table_unref(attrs);
    secret_value_unref(value);
    g_object_unref(service);
    if (!ok) return fail(failure(error));
    return {};
}

Result<void> SecretServiceStore::erase(std::string_view entry_view) {
    const std::string entry(entry_view);
    GError* error = nullptr;
    SecretService* service = open_service(&error);
    if (service == nullptr) return fail(failure(error));
    GHashTable* attrs = attributes(entry);
    secret_service_clear_sync(service, schema(), attrs, nullptr, &error);
    g_hash_table_unref(attrs);
    g_object_unref(service);
    if (error != nullptr) return fail(failure(error));
    return {};
}

}  // namespace vellumora::platform

/*
 * Turns the vault and key file records into JSON text and back, with one schema table per record
 * that both directions share, so the writer and the reader agree on keys and members. The public
 * functions only pair a record type with its schema. The vault schema refers to the KDF and
 * account schemas by address, which is why those come first.
 */
#include "vault/record_text.hpp"

#include "vault/json_reader.hpp"
#include "vault/json_schema.hpp"
#include "vault/json_writer.hpp"

namespace tollvane::vault {
namespace {

const FieldSchema kKdfFields[] = {
    field<&KdfParams::alg>("alg"), field<&KdfParams::m_kib>("m_kib"), field<&KdfParams::t>("t"),
    field<&KdfParams::p>("p"),     field<&KdfParams::salt>("salt"),
};
const RecordSchema kKdfSchema{kKdfFields};

const FieldSchema kAccountFields[] = {
    field<&keys::AccountMeta::index>("index"),
    field<&keys::AccountMeta::name>("name"),
    field<&keys::AccountMeta::evm>("evm"),
    field<&keys::AccountMeta::sol>("sol"),
};
const RecordSchema kAccountSchema{kAccountFields};

// A member of VaultFile takes part in neither writing nor reading until it has a row here.
const FieldSchema kVaultFields[] = {
    field<&VaultFile::version>("version"),
    field<&VaultFile::wallet_id>("wallet_id"),
    field<&VaultFile::kdf>("kdf", &kKdfSchema),
    field<&VaultFile::nonce>("nonce"),
    field<&VaultFile::ciphertext>("ciphertext"),
    field<&VaultFile::accounts>("accounts", &kAccountSchema),
    field<&VaultFile::created_at>("created_at"),
};
const RecordSchema kVaultSchema{kVaultFields};

const FieldSchema kKeyFileFields[] = {
    field<&KeyFile::version>("version"),
    field<&KeyFile::wallet_id>("wallet_id"),
    field<&KeyFile::secret>("secret"),
};
const RecordSchema kKeyFileSchema{kKeyFileFields};

}  // namespace

std::string serialize_vault(const VaultFile& vault) {
  return write_record(kVaultSchema, &vault);
}

// The secure writer is used here because this text contains the secret in the clear.
SecureString serialize_key_file(const KeyFile& key_file) {
  return write_record_secure(kKeyFileSchema, &key_file);
}

Result<VaultFile> parse_vault(std::string_view text) {
  return read_record<VaultFile>(text, kVaultSchema);
}

Result<KeyFile> parse_key_file(std::string_view text) {
  return read_record<KeyFile>(text, kKeyFileSchema);
}

}  // namespace tollvane::vault

/*
 * Exercises the encrypted credential functions against a real database, with the key directory
 * pointed at a temporary folder. Each test builds its own CredentialDb, so no rows carry over
 * between tests. Values go in and out through the functions under test, while raw SQL looks at the
 * stored row, damages it or drops the table to provoke failures.
 */
#include "db/models/encrypted_credential.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/db_service.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

using utils::CredentialError;

// A migrated database and a data directory for the credential key.
struct CredentialDb {
  // config.guards points at a member of this same object, so the fixture has to stay where it was
  // built. The hook passed to connect does nothing and reports success. A constructor can't return
  // the error, so a failed connect is thrown and ends the test.
  CredentialDb() {
    config.data_dir = dir.path();
    config.guards = &guards;
    auto service = DBService::connect_with_hook(config, [](Connection&) -> std::expected<void, DbError> {
      return {};
    });
    if (!service) throw std::runtime_error(service.error().message());
    db.emplace(*service);
  }
  const Pool& pool() const { return db->pool(); }

  // Declaration order matters: data_dir reads dir.path() while being initialised, so dir must come
  // first. Destruction runs in reverse, which closes db before the directory it was opened in goes
  // away.
  test::TempDir dir;
  test::ScopedEnv data_dir{"ZQ_DATA_DIR", dir.path().c_str()};
  StartupGuards guards;
  DbConfig config;
  std::optional<DBService> db;
};

using Times = std::tuple<std::string, std::string, std::string>;
// The columns are selected in the order of the Times tuple: 0 is the value, 1 created_at, 2
// updated_at.
constexpr const char* kRowSql =
    "SELECT value, created_at, updated_at FROM encrypted_credentials WHERE service = ? AND key = ?";

}  // namespace

TEST(EncryptedCredential, StoreLoadReplaceAndDelete) {
  CredentialDb db;
  EXPECT_EQ(load_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai"), std::nullopt);

  ASSERT_TRUE(store_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai", "sk-first"));
  auto first = *fetch_one<Times>(db.pool(), kRowSql, "zelqo-ai-services", "provider:openai");
  EXPECT_EQ(std::get<0>(first).find("sk-first"), std::string::npos);  // never stored in the clear
  EXPECT_EQ(load_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai"), "sk-first");

  // Timestamps are compared as text below; without a pause both stores could fall in the same
  // millisecond and leave updated_at unchanged.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(store_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai", "sk-second"));
  // One row after two stores shows that the second took the conflict branch and replaced the
  // value.
  EXPECT_EQ(*fetch_one<std::int64_t>(db.pool(), "SELECT count(*) FROM encrypted_credentials"), 1);
  auto second = *fetch_one<Times>(db.pool(), kRowSql, "zelqo-ai-services", "provider:openai");
  EXPECT_EQ(std::get<1>(second), std::get<1>(first));
  EXPECT_NE(std::get<2>(second), std::get<2>(first));
  EXPECT_EQ(load_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai"), "sk-second");
  // Same key under another service is another entry.
  EXPECT_EQ(load_encrypted_credential(db.pool(), "zelqo-mcp-servers", "provider:openai"), std::nullopt);
  EXPECT_EQ(has_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai"), true);
  EXPECT_EQ(has_encrypted_credential(db.pool(), "zelqo-mcp-servers", "provider:openai"), false);

  ASSERT_TRUE(delete_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai"));
  EXPECT_EQ(load_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai"), std::nullopt);
  EXPECT_EQ(has_encrypted_credential(db.pool(), "zelqo-ai-services", "provider:openai"), false);
  // No such key was ever stored, yet the delete succeeds, because the number of rows removed isn't
  // looked at.
  EXPECT_TRUE(delete_encrypted_credential(db.pool(), "zelqo-ai-services", "never-stored"));
}

TEST(EncryptedCredential, TamperedRowIsRefusedAndLeftAsItIs) {
  CredentialDb db;
  ASSERT_TRUE(store_encrypted_credential(db.pool(), "zelqo-skill-accounts", "acct", "token"));
  auto stored = *fetch_one<std::string>(db.pool(), "SELECT value FROM encrypted_credentials");
  std::string tampered = stored;
  // Picks a letter that differs from the one present, so the text is certain to change. Both
  // letters belong to the base64 alphabet, so the damage is met when decrypting and not when
  // decoding.
  tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
  ASSERT_TRUE(execute(db.pool(), "UPDATE encrypted_credentials SET value = ?", tampered));

  auto r = load_encrypted_credential(db.pool(), "zelqo-skill-accounts", "acct");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CredentialError::Kind::Decryption);
  // A failed load only reads, so the damaged text must still be there unchanged.
  EXPECT_EQ(*fetch_one<std::string>(db.pool(), "SELECT value FROM encrypted_credentials"), tampered);

  // This value is turned down at the base64 step, before any decryption, and the message tells the
  // two cases apart.
  ASSERT_TRUE(execute(db.pool(), "UPDATE encrypted_credentials SET value = 'abc='"));
  EXPECT_EQ(load_encrypted_credential(db.pool(), "zelqo-skill-accounts", "acct").error().message(),
            "base64 decode error");
}

// With the table gone, every statement on it fails. Storing encrypts before it touches the
// database, so its Database error also shows that encryption had succeeded.
TEST(EncryptedCredential, StatementFailuresAreDatabaseErrors) {
  CredentialDb db;
  ASSERT_TRUE(execute(db.pool(), "DROP TABLE encrypted_credentials"));
  auto load = load_encrypted_credential(db.pool(), "s", "k");
  ASSERT_FALSE(load);
  std::vector<CredentialError> errors{load.error()};
  // Store and delete both return an expected without a value and can share one list; load returns
  // another type, so its error is collected separately above.
  for (auto r : {store_encrypted_credential(db.pool(), "s", "k", "v"), delete_encrypted_credential(db.pool(), "s", "k")}) {
    ASSERT_FALSE(r);
    errors.push_back(r.error());
  }
  for (const auto& e : errors) {
    EXPECT_EQ(e.kind, CredentialError::Kind::Database);
    EXPECT_TRUE(e.message().starts_with("database error: ")) << e.message();
  }
}

}  // namespace zq::db

// The Secret Service store against a running keyring. keyring_test.sh runs it
// inside a private session bus with a fresh, unlocked gnome-keyring.
#include <gtest/gtest.h>

#include "core/account/store.hpp"

namespace quelvas::account {
namespace {

TEST(Keyring, StoresReplacesAndDeletesTheSessionItem) {
  ASSERT_TRUE(keyringAnswers()) << "no keyring on the session bus";
  auto chosen = openStore("/nonexistent");
  ASSERT_NE(dynamic_cast<Keyring*>(chosen.store.get()), nullptr);
  EXPECT_EQ(chosen.where, "llavero del escritorio (Secret Service)");

  Keyring k("ZAV Quelvas", "sesion-escritorio");
  ASSERT_TRUE(k.Delete());
  EXPECT_EQ(*k.Get(), "");
  ASSERT_TRUE(k.Set("refresco-1"));
  ASSERT_TRUE(k.Set("refresco-2"));
  EXPECT_EQ(*k.Get(), "refresco-2");
  // Another item of the same service is another session.
  Keyring other("ZAV Quelvas", "otra-cuenta");
  EXPECT_EQ(*other.Get(), "");
  ASSERT_TRUE(k.Delete());
  EXPECT_EQ(*k.Get(), "");
  EXPECT_TRUE(k.Delete());
}

}  // namespace
}  // namespace quelvas::account

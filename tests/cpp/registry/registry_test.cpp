/*
 * Checks the named registry of shared, read-only objects. Names must be non-empty and are
 * case-sensitive. Inserting under an existing name replaces the entry, and names() lists the
 * entries in byte order. A live-instance counter shows when the registry or an outstanding handle
 * lets an object go, and a reentrant destructor plus a multithreaded run check that lookups stay
 * consistent while entries change.
 */
#include "vorlith/registry/registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vorlith::registry {
namespace {

// A function that counts its live instances, to see when a handle is released.
struct Probe {
    // The constructor increments the shared counter and the destructor decrements it, so the
    // counter equals the number of Probes still alive.
    explicit Probe(int v, std::atomic<int>& live) : value(v), live_(live) { ++live_; }
    ~Probe() { --live_; }
    int value;
    std::atomic<int>& live_;
};

// Gives "" for success so that a failure message can be compared as a string.
std::string error_text(const Status& s) { return s.ok() ? "" : to_text(s.error()); }

TEST(NamedRegistry, EmptyNameIsRefused) {
    std::atomic<int> live{0};
    NamedRegistry<Probe> r("widget");
    EXPECT_EQ(error_text(r.insert("", std::make_shared<const Probe>(1, live))),
              "invalid configuration: widget name cannot be empty");
    EXPECT_TRUE(r.names().empty());
    // The refused object was not stored, so its only owner is the temporary and the count falls
    // back to 0.
    EXPECT_EQ(live, 0);  // nothing kept
}

TEST(NamedRegistry, ReplaceRemoveAndLookUp) {
    std::atomic<int> live{0};
    NamedRegistry<Probe> r("widget");
    ASSERT_TRUE(r.insert("a", std::make_shared<const Probe>(1, live)).ok());
    ASSERT_TRUE(r.insert("a", std::make_shared<const Probe>(2, live)).ok());  // replaces
    ASSERT_TRUE(r.insert("B", std::make_shared<const Probe>(3, live)).ok());
    // Replacing "a" released the first Probe, so two of the three created are still alive.
    EXPECT_EQ(live, 2);
    EXPECT_EQ(r.find("a")->value, 2);
    EXPECT_EQ(r.find("A"), nullptr);  // case-sensitive
    // Names come back sorted by bytes, which puts "B" before "a".
    EXPECT_EQ(r.names(), (std::vector<std::string>{"B", "a"}));
    auto unknown = r.get("b");
    ASSERT_FALSE(unknown.ok());
    // get fails on an unknown name with a message that names the registry kind given at
    // construction. find returns null instead.
    EXPECT_EQ(to_text(unknown.error()), "invalid configuration: unknown custom widget: `b`");
    EXPECT_TRUE(r.remove("a"));
    EXPECT_FALSE(r.remove("a"));
    EXPECT_EQ(r.names(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(live, 1);
}

TEST(NamedRegistry, HandleOutlivesItsEntry) {
    std::atomic<int> live{0};
    NamedRegistry<Probe> r("widget");
    ASSERT_TRUE(r.insert("a", std::make_shared<const Probe>(1, live)).ok());
    auto held = r.get("a");
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(r.insert("a", std::make_shared<const Probe>(2, live)).ok());
    EXPECT_TRUE(r.remove("a"));
    // The handle taken before the replace still holds the first Probe after both the replace and
    // the remove.
    EXPECT_EQ(held.value()->value, 1);
    EXPECT_EQ(live, 1);
    // Assigning the failed lookup drops the old value, so the count reaches 0.
    held = r.get("a");  // the last handle goes
    EXPECT_EQ(live, 0);
}

// Released handles run code that may use the registry again (a host callable's
// finaliser): that must not find the lock held.
struct Reentrant {
    NamedRegistry<Reentrant>* registry;
    // The destructor calls back into the registry, so an object released while the registry's lock
    // is held would block here.
    ~Reentrant() { (void)registry->names(); (void)registry->find("x"); }
};

TEST(NamedRegistry, HandlesAreReleasedOutsideTheLock) {
    NamedRegistry<Reentrant> r("widget");
    ASSERT_TRUE(r.insert("x", std::make_shared<const Reentrant>(Reentrant{&r})).ok());
    ASSERT_TRUE(r.insert("x", std::make_shared<const Reentrant>(Reentrant{&r})).ok());
    // The replace destroys the first object and the remove destroys the second, and each runs the
    // reentrant destructor.
    EXPECT_TRUE(r.remove("x"));
}

// Two writers keep replacing and removing the single key "k" while this thread reads. Any handle
// seen must be a whole Probe, and names() can never list more than that one key.
TEST(NamedRegistry, ConcurrentChangesAndLookUps) {
    std::atomic<int> live{0};
    NamedRegistry<Probe> r("widget");
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; !stop.load(); ++i) {
                (void)r.insert("k", std::make_shared<const Probe>(w * 1000 + i % 1000, live));
                if (i % 3 == 0) r.remove("k");
            }
        });
    }
    for (int i = 0; i < 20000; ++i) {
        if (auto h = r.find("k")) {
            ASSERT_GE(h->value, 0);
        }
        ASSERT_LE(r.names().size(), 1u);
    }
    stop.store(true);
    for (auto& t : writers) t.join();
    r.remove("k");
    // After the writers join and the last entry is removed, no handle remains, so every Probe has
    // been destroyed.
    EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace vorlith::registry

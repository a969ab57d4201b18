/*
 * Makes a thousand random recipes from a fixed seed and checks the form of each one and the spread
 * of them all. A round has one recipe written as board messages for node 3, reads them back as
 * lines and judges these by position: title, ingredients, then steps. The checks also note in a
 * tally what they met, and after the last round the test compares that tally with the full tables.
 * SetUp has to run first, since it sets the work directory, the sending node and the seed.
 */
#include "base/codepage.h"
#include "base/random.h"
#include "bot/recipe.h"
#include "config/settings.h"
#include "support/boardmsg.h"
#include "support/inprocess.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using table = std::vector<std::string>;

// The tables as a cook reads them, in UTF-8; the board gets code page 850.
struct expected {
  std::string name;
  table entries;
};

std::vector<expected> tables() {
  std::vector<expected> t = {
      {"adj", {"Makoisa", "Riittoisa", "Kotimainen", "Lihaisa", "Vihreä", "Munaisa", "Kevyt",
               "Hedelmäinen", "Tuore", "Maittava", "Paha", "Kuiva", "Laakea", "Mehukas",
               "Erikoinen"}},
      {"noun", {"hedelmä", "peruna", "porkkana", "ananas", "makkara", "vihannes", "visva",
                "nakki", "kevyt", "smegma", "juures", "punajuuri", "maissi", "mehu", "retiisi",
                "silli", "ihra", "kana", "plankton", "kerma", "rusina", "maksa", "mango", ""}},
      {"dish", {"salaatti", "muhennos", "muusi", "kakku", "keitto", "ateria", "torttu", "pulla",
                "paisti", "pizza", "rahka", ""}},
      {"gunit", {"g", "kg"}},
      {"gitem", {"suolaa", "maitorahkaa", "marjoja", "raakaa perunaa", "basilikaa",
                 "mantelirouhetta", "rusinoita", "korintteja", "vanilliinisokeria", "rahkaa",
                 "margariiniä", "perunajauhoja", "vehnäjauhoja", "fetajuustoa", "sokeria",
                 "Microsoft Home juustoa", "fariinisokeria", "sahramia", "hiivaa", "perunaa",
                 "palvattua luuta"}},
      {"vunit", {"dl", "tl", "l", "rkl"}},
      {"liquid", {"vettä", "Jaffaa", "maitorahkaa", "etikkaa", "rahkaa", "sitruunamehua",
                  "sulatettua voita", "vehnäjauhoja", "sokeria", "fariinisokeria",
                  "kevytmaitoa", "öljyä", "piimää"}},
      {"one", {"kananmuna", "maksa", "pieni tölkki herkkusieniä", "persilja", "mustapippuri",
               "sitruunan mehu", "tuore sisäelin", "keuhko", "perna", "munuainen",
               "ananasrengas", "purjo", "ruohosipuli", "hapahko omena", "valkosipulinkynsi"}},
      {"many", {"kananmunaa", "maksaa", "pientä tölkkiä herkkusieniä", "persiljaa",
                "mustapippuria", "sitruunan mehu", "tuoretta sisäelintä", "keuhkoa", "pernaa",
                "munuaista", "ananasrengasta", "purjoa", "ruohosipulia", "hapahkoa omenaa",
                "valkosipulinkynttä"}},
      {"step1", {"Muhenna ainekset haarukalla.", "Hienonna ainekset keskenään.",
                 "Sekoita kaikki ainekset kulhossa.",
                 "Leikkaa ainekset pieniksi kuutioiksi ja sekoita keskenään."}},
      {"step2", {"Keitä ainekset teflonpannussa ja haudo n. 5 min.",
                 "Vatkaa vaahdoksi ja kuorruta sinapilla.", "Muotoile ainekset leiväksi.",
                 "Vatkaa vaahdoksi."}},
      {"step3", {"Koristele ylijääneillä aineksilla ja tarjoa kylmänä.",
                 "Voitele kananmunalla ja tarjoile sellaisenaan.", "Koristele suklaarouheella.",
                 "Tarjoa iltapalana salaatin kera."}},
  };
  // Changed in place, so the later comparisons are byte for byte with what the board gets: ä takes
  // two bytes in UTF-8 but one here.
  for (auto &e : t)
    for (auto &s : e.entries) s = tocp850(s);
  return t;
}

// What a run of recipes has shown: the entries seen per table, the
// amounts per kind and the ingredient counts.
struct tally {
  std::map<std::string, std::set<std::string>> seen;
  std::map<std::string, std::set<int>> amounts;
  std::set<size_t> ingredientcounts;
};

struct recipe_ : testsupport::inprocess {
  std::map<std::string, table> t;
  tally got;

  void SetUp() override {
    inprocess::SetUp();
    settings.tmpdir = b.path("tmp");
    settings.node = 9;
    b.mkdir("tmp");
    for (auto &e : tables()) t[e.name] = e.entries;
    // With a fixed seed the draws are the same in all runs, so whether a thousand recipes reach
    // the rarest entry is not left to luck.
    seedrandom(20240601);
  }

  // at() throws on an unknown table name, where t[] would add an empty table and hide the slip.
  bool in(const std::string &table, const std::string &s) const {
    const auto &e = t.at(table);
    return std::find(e.begin(), e.end(), s) != e.end();
  }

  // One recipe to node 3, as the board reads it, its file then emptied.
  std::vector<std::string> onerecipe() {
    recipe(3);
    std::vector<std::string> lines;
    for (auto &m : testsupport::boardread(b.path("tmp/bbbsmsg.3"))) {
      EXPECT_EQ(m.fromnode, 9);
      EXPECT_EQ(m.filter, 49);
      lines.push_back(m.text);
    }
    // check counts lines from both ends, so the next round must find one recipe alone in the file.
    std::filesystem::remove(b.path("tmp/bbbsmsg.3"));
    return lines;
  }

  void title(const std::string &line) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '.') << line;
    size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    // For "Tuore kanakeitto." the blank is at 5 and the size is 17, so the rest is 17 - 5 - 2 = 10
    // characters from 6: "kanakeitto", without the full stop.
    std::string adj = line.substr(0, blank), rest = line.substr(blank + 1, line.size() - blank - 2);
    ASSERT_TRUE(in("adj", adj)) << line;
    got.seen["adj"].insert(adj);
    int parses = 0;
    // Noun and dish are joined with no mark between them, so all pairs are tried. Exactly one may
    // fit, or the tally would credit words that were perhaps not drawn.
    for (auto &noun : t["noun"])
      for (auto &dish : t["dish"])
        if (noun + dish == rest) {
          ++parses;
          got.seen["noun"].insert(noun);
          got.seen["dish"].insert(dish);
        }
    EXPECT_EQ(parses, 1) << line;
  }

  // "a unit item" of one of the two measured kinds; false when it is not.
  bool measured(const std::string &line, int a, const std::string &rest, const std::string &units,
                const std::string &items) {
    for (auto &u : t[units]) {
      // The unit must stand at the very start with a blank after it, and the remainder must be a
      // whole item: "dl vettä" gives unit dl and item vettä.
      if (rest.rfind(u + " ", 0) != 0 || !in(items, rest.substr(u.size() + 1))) continue;
      got.seen[units].insert(u);
      got.seen[items].insert(rest.substr(u.size() + 1));
      got.amounts[units].insert(a);
      EXPECT_TRUE(a >= 1 && a <= 100) << line;
      return true;
    }
    return false;
  }

  // The measured kinds are tried first; what fits neither must be a counted thing, in the singular
  // for 1 and in the other form for more.
  void ingredient(const std::string &line) {
    size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << line;
    std::string num = line.substr(0, blank), rest = line.substr(blank + 1);
    ASSERT_FALSE(num.empty());
    ASSERT_NE(num[0], '0') << "no leading zeros: " << line;
    ASSERT_EQ(num.find_first_not_of("0123456789"), std::string::npos) << line;
    int a = std::stoi(num);
    if (measured(line, a, rest, "gunit", "gitem") || measured(line, a, rest, "vunit", "liquid")) return;
    std::string form = a == 1 ? "one" : "many";
    ASSERT_TRUE(in(form, rest)) << line;
    got.seen[form].insert(rest);
    got.amounts[form].insert(a);
    if (a != 1) {
      EXPECT_TRUE(a >= 2 && a <= 11) << line;
    }
  }

  void check(const std::vector<std::string> &lines) {
    // Six lines are fixed: the title, two blank ones and three steps. With 4 to 8 ingredients that
    // makes 10 to 14, and the lower bound also keeps n - 4 and n - 6 from wrapping below zero.
    ASSERT_GE(lines.size(), 10u);
    ASSERT_LE(lines.size(), 14u);
    size_t n = lines.size();
    title(lines[0]);
    EXPECT_EQ(lines[1], " ");
    for (size_t i = 2; i < n - 4; ++i) ingredient(lines[i]);
    got.ingredientcounts.insert(n - 6);
    EXPECT_EQ(lines[n - 4], " ");
    for (int s = 1; s <= 3; ++s) {
      std::string step = "step" + std::to_string(s);
      const std::string &line = lines[n - 4 + static_cast<size_t>(s)];
      EXPECT_TRUE(in(step, line)) << line;
      got.seen[step].insert(line);
    }
  }
};

std::set<int> range(int from, int to) {
  std::set<int> r;
  for (int i = from; i <= to; ++i) r.insert(i);
  return r;
}

} // namespace

TEST_F(recipe_, a_thousand_recipes_hold_their_shape_and_show_every_entry) {
  for (int i = 0; i < 1000; ++i) {
    check(onerecipe());
    // An ASSERT in a helper leaves just that helper, so the test itself has to ask and stop at the
    // first broken recipe.
    if (HasFatalFailure()) return;
  }
  for (auto &[name, entries] : t)
    EXPECT_EQ(got.seen[name], std::set<std::string>(entries.begin(), entries.end())) << name;
  EXPECT_EQ(got.ingredientcounts, (std::set<size_t>{4, 5, 6, 7, 8}));
  EXPECT_EQ(got.amounts["gunit"], range(1, 100));
  EXPECT_EQ(got.amounts["vunit"], range(1, 100));
  EXPECT_EQ(got.amounts["one"], std::set<int>{1});
  EXPECT_EQ(got.amounts["many"], range(2, 11));
  // The board's bytes, not the source's: ä is 0x84 and ö 0x94 in code page 850.
  EXPECT_EQ(got.seen["adj"].count("Vihre\x84"), 1u);
  EXPECT_EQ(got.seen["liquid"].count("\x94ljy\x84"), 1u);
}

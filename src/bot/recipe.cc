/*
 * Puts together a random recipe from fixed word tables and sends it as node messages. recipe draws
 * a title, then a number of ingredient lines, then one sentence from each of the three step
 * tables. The tables are built once, already in the board's code page, and only read afterwards,
 * so drawn pieces are joined and sent without further conversion.
 */
#include "bot/recipe.h"
#include "base/codepage.h"
#include "base/random.h"
#include "base/strutil.h"
#include "bbbs/nodemsg.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using table = std::vector<std::string>;

// Written here in UTF-8 to stay readable; the board reads code page 850.
table cp850(std::initializer_list<const char *> utf8) {
  table t;
  for (const char *s : utf8) t.push_back(tocp850(s));
  return t;
}

// tables() fills these by position, and they all have the same type, so the compiler would not
// notice two swapped tables: the order here and that of the initialisers must change together.
struct recipetables {
  table rcp_adj, rcp_noun, rcp_dish, rcp_gunit, rcp_gitem, rcp_vunit, rcp_liquid, rcp_one,
      rcp_many, rcp_step1, rcp_step2, rcp_step3;
};

const recipetables &tables() {
  static const recipetables t{
      cp850({"Makoisa", "Riittoisa", "Kotimainen", "Lihaisa", "Vihreä", "Munaisa", "Kevyt",
             "Hedelmäinen", "Tuore", "Maittava", "Paha", "Kuiva", "Laakea", "Mehukas",
             "Erikoinen"}),
      // The empty last entries give dish names without that part.
      cp850({"hedelmä", "peruna", "porkkana", "ananas", "makkara", "vihannes", "visva", "nakki",
             "kevyt", "smegma", "juures", "punajuuri", "maissi", "mehu", "retiisi", "silli",
             "ihra", "kana", "plankton", "kerma", "rusina", "maksa", "mango", ""}),
      cp850({"salaatti", "muhennos", "muusi", "kakku", "keitto", "ateria", "torttu", "pulla",
             "paisti", "pizza", "rahka", ""}),
      cp850({"g", "kg"}),
      cp850({"suolaa", "maitorahkaa", "marjoja", "raakaa perunaa", "basilikaa",
             "mantelirouhetta", "rusinoita", "korintteja", "vanilliinisokeria", "rahkaa",
             "margariiniä", "perunajauhoja", "vehnäjauhoja", "fetajuustoa", "sokeria",
             "Microsoft Home juustoa", "fariinisokeria", "sahramia", "hiivaa", "perunaa",
             "palvattua luuta"}),
      cp850({"dl", "tl", "l", "rkl"}),
      cp850({"vettä", "Jaffaa", "maitorahkaa", "etikkaa", "rahkaa", "sitruunamehua",
             "sulatettua voita", "vehnäjauhoja", "sokeria", "fariinisokeria", "kevytmaitoa",
             "öljyä", "piimää"}),
      // One and many hold the same items, after 1 and after larger numbers.
      cp850({"kananmuna", "maksa", "pieni tölkki herkkusieniä", "persilja", "mustapippuri",
             "sitruunan mehu", "tuore sisäelin", "keuhko", "perna", "munuainen", "ananasrengas",
             "purjo", "ruohosipuli", "hapahko omena", "valkosipulinkynsi"}),
      cp850({"kananmunaa", "maksaa", "pientä tölkkiä herkkusieniä", "persiljaa",
             "mustapippuria", "sitruunan mehu", "tuoretta sisäelintä", "keuhkoa", "pernaa",
             "munuaista", "ananasrengasta", "purjoa", "ruohosipulia", "hapahkoa omenaa",
             "valkosipulinkynttä"}),
      cp850({"Muhenna ainekset haarukalla.", "Hienonna ainekset keskenään.",
             "Sekoita kaikki ainekset kulhossa.",
             "Leikkaa ainekset pieniksi kuutioiksi ja sekoita keskenään."}),
      cp850({"Keitä ainekset teflonpannussa ja haudo n. 5 min.",
             "Vatkaa vaahdoksi ja kuorruta sinapilla.", "Muotoile ainekset leiväksi.",
             "Vatkaa vaahdoksi."}),
      cp850({"Koristele ylijääneillä aineksilla ja tarjoa kylmänä.",
             "Voitele kananmunalla ja tarjoile sellaisenaan.", "Koristele suklaarouheella.",
             "Tarjoa iltapalana salaatin kera."}),
  };
  return t;
}

// t must not be empty, as no index would be valid then. The reference points into the static
// tables and stays good until the program ends.
const std::string &draw(const table &t) {
  return t[static_cast<size_t>(drawrandom(static_cast<int>(t.size())))];
}

// "a unit item", the draws taken in that order.
std::string measured(const table &units, const table &items) {
  // Number and unit get statements of their own because C++ leaves open which operand of + is
  // evaluated first. Draws of 4, 1 and 0 from the gunit and gitem tables give "5 kg suolaa".
  std::string a = inttostr(1 + drawrandom(100));
  const std::string &unit = draw(units);
  return a + " " + unit + " " + draw(items);
}

std::string ingredient(const recipetables &t) {
  switch (drawrandom(3)) {
  case 0: return measured(t.rcp_gunit, t.rcp_gitem);
  case 1: return measured(t.rcp_vunit, t.rcp_liquid);
  default:
    // A count of one takes the singular table, counts from 2 to 11 the other. Draws of 1, 3 and 0
    // from here on give "5 kananmunaa".
    if (drawrandom(2) == 0) return "1 " + draw(t.rcp_one);
    std::string a = inttostr(2 + drawrandom(10));
    return a + " " + draw(t.rcp_many);
  }
}

} // namespace

void recipe(long long node) {
  const recipetables &t = tables();
  // Only the adjective is followed by a blank; noun and dish run together as a compound: "Tuore ",
  // "peruna" and "salaatti" make "Tuore perunasalaatti".
  std::string title = draw(t.rcp_adj) + " ";
  title += draw(t.rcp_noun);
  title += draw(t.rcp_dish);
  sendnodemsg(node, title + ".");
  sendnodemsg(node, " ");
  // 4 to 8 ingredients; the title, two blank lines and three steps bring that to 10 to 14
  // messages.
  int ingredients = 3 + drawrandom(5) + 1;
  for (int i = 0; i < ingredients; ++i) sendnodemsg(node, ingredient(t));
  sendnodemsg(node, " ");
  sendnodemsg(node, draw(t.rcp_step1));
  sendnodemsg(node, draw(t.rcp_step2));
  sendnodemsg(node, draw(t.rcp_step3));
}

/*
 * Tests the per-address failure counter: each failure raises the count by one, the eighth locks
 * the address, the count drops to zero once the window has passed, and concurrent failures from
 * eight threads are all counted.
 */
#include "Fehlversuche.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "grundlagen/Zeit.h"
#include "hilfen/Testhilfen.h"

namespace nevlo {
namespace {

TEST(Fehlversuche, SperreNachAchtUndEndeMitDemFenster) {
    test::TempOrdner ordner;
    Datenordner daten(ordner.pfad());
    daten.vorbereiten(ordner / "web");
    const Fehlversuche adresse(daten, "192.0.2.1");
    // fehlversuch returns the new count, here 1 through 7, and the address stays unlocked until
    // the eighth.
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(adresse.fehlversuch(), i);
    EXPECT_FALSE(adresse.gesperrt());
    EXPECT_EQ(Fehlversuche(daten, "192.0.2.2").anzahl(), 0) << "per address";
    adresse.fehlversuch();
    EXPECT_TRUE(adresse.gesperrt());

    // Moving the clock one second past fensterSekunden empties the count; the offset is put back
    // afterwards so later tests see the real time.
    setzeUhrVersatz(Fehlversuche::fensterSekunden + 1);
    EXPECT_EQ(adresse.anzahl(), 0);
    EXPECT_FALSE(adresse.gesperrt());
    setzeUhrVersatz(0);
}

TEST(Fehlversuche, ParalleleFehlversucheZaehlenAlle) {
    test::TempOrdner ordner;
    Datenordner daten(ordner.pfad());
    daten.vorbereiten(ordner / "web");
    std::vector<std::thread> faeden;
    for (int i = 0; i < 8; ++i) {
        faeden.emplace_back([&daten] {
            for (int j = 0; j < 5; ++j)
                Fehlversuche(daten, "198.51.100.1").fehlversuch();
        });
    }
    for (auto& faden : faeden)
        faden.join();
    // Eight threads times five failures gives 40; since each call builds a new Fehlversuche, the
    // count must be kept in the data folder and no increment may be lost.
    EXPECT_EQ(Fehlversuche(daten, "198.51.100.1").anzahl(), 40);
}

}  // namespace
}  // namespace nevlo

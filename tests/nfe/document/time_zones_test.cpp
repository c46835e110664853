/*
 * Checks how a state code and a moment become a UTC offset such as -03:00 in three modes: a table
 * with daylight saving seasons, the system's zone, and a value set by hand. DeslocamentoUTCDaUF
 * takes its mode from one shared configuration, so the fixture saves that before each test and
 * restores it afterwards. The season limits and the church calendar behind them are tested on
 * their own, and the checks on manual values use a separate configuration.
 */
#include "nfe/document/time_zones.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "process_time_zone.h"

namespace nfe {

namespace {

rtl::TDateTime At(int y, int m, int d, int h = 0) {
    return rtl::ComposeDateTime(rtl::EncodeDate(y, m, d), rtl::EncodeTime(h, 0, 0, 0));
}

// Every test chooses its mode and, where the system counts, its zone.
class TimeZones : public testing::Test {
protected:
    void SetUp() override { FSaved.Assign(FusoHorarioCompartilhado()); }
    // Runs even after a failed assertion, so a mode set in one test cannot leak into the next.
    void TearDown() override { FusoHorarioCompartilhado().Assign(FSaved); }
    void Zone(const char *posix) { FZone.Set(posix); }
    // Sets the mode on each call because it lives in the shared configuration; with the table in
    // use, the zone of the machine does not matter.
    static std::string Tabela(const char *uf, rtl::TDateTime at) {
        FusoHorarioCompartilhado().SetModoDeteccao(tzTabela);
        return DeslocamentoUTCDaUF(uf, at);
    }

private:
    TTimeZoneConf FSaved;
    testsupport::TimeZoneVariable FZone;
};

TEST_F(TimeZones, TableInsideAndOutsideTheSeasons) {
    // The offset moves by an hour only if the state observes the season and the moment lies inside
    // it. January 2018 falls in the season begun in October 2017, so SP gives -02:00. An unknown
    // code such as XX stays at -03:00 all the same, while 90 and an empty code move like DF.
    struct Case {
        const char *uf;
        rtl::TDateTime at;
        const char *offset;
    } cases[] = {
        {"SP", At(2018, 1, 15, 12), "-02:00"},
        {"SP", At(2018, 3, 15, 12), "-03:00"},
        {"SP", At(2020, 1, 15, 12), "-03:00"}, // no season after 2019
        {"SP", At(2019, 1, 15, 12), "-02:00"}, // the 2018-2019 season
        {"SP", At(2018, 11, 3, 12), "-03:00"},
        {"SP", At(2018, 11, 4), "-02:00"}, // first Sunday of November 2018
        {"MT", At(2017, 12, 1), "-03:00"},
        {"AM", At(2017, 12, 1), "-04:00"},
        {"BA", At(2017, 12, 1), "-03:00"}, // never observed the season
        {"AC", At(2017, 12, 1), "-05:00"},
        {"AC", At(2017, 6, 1), "-05:00"},
        {"XX", At(2017, 12, 1), "-03:00"},
        {"91", At(2017, 12, 1), "-02:00"}, // read as DF
        {"90", At(2017, 12, 1), "-02:00"},
        {"", At(2017, 12, 1), "-02:00"},
        {"SP", At(2017, 10, 14, 23), "-03:00"},
        {"SP", At(2017, 10, 15), "-02:00"}, // third Sunday of October 2017
        {"SP", At(2018, 2, 18), "-02:00"},  // the last day counts only at its start
        {"SP", At(2018, 2, 18, 1), "-03:00"},
        {"RJ", At(2012, 2, 25, 12), "-02:00"}, // 2012 ended a week late, on 26 February
        {"RJ", At(2012, 2, 26, 1), "-03:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Tabela(c.uf, c.at), c.offset) << c.uf << " " << c.at;
}

TEST_F(TimeZones, CalendarRules) {
    EXPECT_EQ(InicioHorarioDeVerao(2017), rtl::EncodeDate(2017, 10, 15));
    EXPECT_EQ(InicioHorarioDeVerao(2018), rtl::EncodeDate(2018, 11, 4));
    // Zero stands for a year in which no season begins, or, in the other function, ends.
    EXPECT_EQ(InicioHorarioDeVerao(2019), 0);
    EXPECT_EQ(FimHorarioDeVerao(2018), rtl::EncodeDate(2018, 2, 18));
    EXPECT_EQ(FimHorarioDeVerao(2012), rtl::EncodeDate(2012, 2, 26));
    EXPECT_EQ(FimHorarioDeVerao(2020), 0);
    EXPECT_EQ(DataDaPascoa(2012), rtl::EncodeDate(2012, 4, 8));
    // Carnival is 47 days before Easter: 8 April 2012 leads back to 21 February. The third Sunday,
    // the 19th, falls in that carnival, which is why the season ended on the 26th.
    EXPECT_EQ(DataDoCarnaval(2012), rtl::EncodeDate(2012, 2, 21));
    EXPECT_EQ(PrimeiroDomingo(2012, 2), rtl::EncodeDate(2012, 2, 5));
    // The first of the month is itself a Sunday here and must count, not the 8th.
    EXPECT_EQ(PrimeiroDomingo(2021, 8), rtl::EncodeDate(2021, 8, 1));
    EXPECT_EQ(TerceiroDomingo(2012, 2), rtl::EncodeDate(2012, 2, 19));
    // Years where the short rule is wrong, and years outside its century.
    EXPECT_EQ(DataDaPascoa(1981), rtl::EncodeDate(1981, 4, 19));
    EXPECT_EQ(DataDaPascoa(1954), rtl::EncodeDate(1954, 4, 18));
    EXPECT_EQ(DataDaPascoa(2049), rtl::EncodeDate(2049, 4, 18));
    EXPECT_EQ(DataDaPascoa(2285), rtl::EncodeDate(2285, 3, 22));
    EXPECT_EQ(DataDaPascoa(1818), rtl::EncodeDate(1818, 3, 22));
}

TEST_F(TimeZones, SystemAndManualModes) {
    // POSIX counts hours west of UTC as positive, so 3 gives -03:00 and -5:30 gives +05:30.
    Zone("<-03>3");
    EXPECT_EQ(FusoHorarioDoSistema(), "-03:00");
    Zone("<+0530>-5:30");
    EXPECT_EQ(FusoHorarioDoSistema(), "+05:30");
    Zone("UTC0");
    EXPECT_EQ(FusoHorarioDoSistema(), "+00:00");

    TTimeZoneConf &conf = FusoHorarioCompartilhado();
    conf.SetModoDeteccao(tzSistema);
    // The state is ignored in this mode; the table would give -04:00 for AM.
    EXPECT_EQ(DeslocamentoUTCDaUF("AM", At(2017, 12, 1)), "+00:00");
    conf.SetModoDeteccao(tzManual);
    EXPECT_EQ(conf.TimeZoneStr(), "+00:00"); // filled from the system
    conf.SetTimeZoneStr("-04:30");
    EXPECT_EQ(DeslocamentoUTCDaUF("SP", At(2018, 1, 15)), "-04:30");
    // The zone changes before the blank text is set, so -02:00 proves that the system is asked
    // again and neither the manual value nor the earlier +00:00 is kept.
    Zone("<-02>2");
    conf.SetTimeZoneStr("  ");
    EXPECT_EQ(conf.TimeZoneStr(), "-02:00");
    conf.SetTimeZoneStr("-04:30");
    Zone("<-01>1");
    conf.SetTimeZoneStr("\t\r\n"); // any blank text, not only spaces
    EXPECT_EQ(conf.TimeZoneStr(), "-01:00");
    // Leaving manual mode clears the stored value.
    conf.SetModoDeteccao(tzTabela);
    EXPECT_EQ(conf.TimeZoneStr(), "");
    conf.SetTimeZoneStr("-04:00"); // kept only in manual mode
    EXPECT_EQ(conf.TimeZoneStr(), "");
}

TEST_F(TimeZones, ManualValueChecks) {
    TTimeZoneConf conf;
    conf.SetModoDeteccao(tzManual);
    conf.SetTimeZoneStr("-03:00");
    // Apart from the short first value, each has six characters and one wrong part, so the message
    // shows which check refused it. The hour limit depends on the sign: +14 passes but -12 does
    // not.
    struct Case {
        const char *value, *message;
    } cases[] = {
        {"-0300", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
        {"*03:00", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
        {"-03-00", "Quarto caractere deve ser \":\". Ex: -03:00"},
        {"+15:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-12:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-a3:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
        {"-03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
        {"-03:5x", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
    };
    for (const auto &c : cases) {
        try {
            conf.SetTimeZoneStr(c.value);
            // Reached only if the value was accepted, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.value;
        } catch (const rtl::Exception &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused value must leave the earlier one in place.
        EXPECT_EQ(conf.TimeZoneStr(), "-03:00");
    }
    // The outermost hours allowed on either side, and -11:59 shows that minutes do not count
    // against the hour limit.
    for (const char *ok : {"+14:00", "-11:59", "+00:00"}) {
        conf.SetTimeZoneStr(ok);
        EXPECT_EQ(conf.TimeZoneStr(), ok);
    }
}

} // namespace

} // namespace nfe

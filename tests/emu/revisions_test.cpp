// Hub revisions whose settings only they get, booted on the image as on the
// native build: the image's code for them runs and comes out the same.
#include <gtest/gtest.h>

#include "emu/compare.h"
#include "emu/emulated.h"
#include "sim/run/caller.h"
#include "tests/emu/support.h"
#include "tests/support/fixture.h"

namespace {

TEST(HubRevisions, Revision10SettingsBootTheSameOnTheImage) {
  auto img = emutest::module_image();
  ASSERT_TRUE(img);
  emu::EmulatedRoute route(img);
  sim::NativeRoute native;
  const sim::Scenario s = sim::load_scenario_file(LINKINIT_SOURCE_DIR "/tests/emu/data/rev10-hub-settings.toml");
  sim::CallerOptions opt;
  opt.trace = true;
  sim::Caller on_native(s, native, opt), on_image(s, route, opt);
  const sim::BootReport a = on_native.boot(), b = on_image.boot();
  ASSERT_EQ(a.end, sim::BootEnd::kComplete) << a.why;
  ASSERT_EQ(a.calls.size(), b.calls.size());
  size_t settings = 0;
  for (size_t i = 0; i < a.calls.size(); ++i) {
    EXPECT_EQ(emu::first_difference(a.calls[i].result, b.calls[i].result), "") << "call " << i + 1;
    // The revision's misc rows go to device 13 function 7 of each hub.
    settings += fixture::grep(b.calls[i].result, "wr32 00:0d.7+").size() +
                fixture::grep(b.calls[i].result, "wr32 40:0d.7+").size();
  }
  EXPECT_GT(settings, 0u);
}

}  // namespace

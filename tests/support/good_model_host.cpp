/*
 * Sets up the fixture and takes it down again. SetUp first shuts down any instance an earlier test
 * in the process left. It then initialises the library on the temporary folder and registers a
 * generation 3 catalogue model as "goodmodel". TearDown shuts the library down again.
 */
#include "support/good_model_host.h"

#include "qel-sdk/qel-sdk.h"
#include "support/export_call.h"
#include "support/model_catalog.h"
#include "support/sdk_host.h"

namespace qeltest {

void GoodModelHost::SetUp() {
  shutDownQuietly();
  ASSERT_EQ(callExport([&] { return Qel_SDK_GlobalInit(dir.path().c_str()); }).result, 0);
  ASSERT_EQ(registerModel(dir, "goodmodel", recurrentModel(recurrentSpec(3))), 0);
}

void GoodModelHost::TearDown() { shutDownQuietly(); }

void GoodModelHost::expectUsable() { expectModelCleansAFrame("goodmodel"); }

}  // namespace qeltest

// The screen-map viewer's RTF: the map source's characters that RTF gives a meaning are escaped.
#include "suite/components/reports/ScreenViewer.h"

#include <gtest/gtest.h>

using namespace suite::components;

TEST(ScreenViewerRtf, SourceTextIsEscapedAndLineEndsBecomeParagraphs) {
  EXPECT_EQ(RtfDocument("M{1}", "A\\B {x}\r\nC\tD\xE9\n"),
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\n"
            "{\\info{\\title M\\{1\\}}}\n\\f0\\fs18\n"
            "A\\\\B \\{x\\}\\par\nC\\tab D\\'e9\\par\n}\n");
}

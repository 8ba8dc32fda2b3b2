// The texts the runtime itself writes, compiled and run unchanged.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// Each test has its own root and empty logs, so a check that nothing was printed speaks only of
// the texts that test ran.
class RuntimeTexts : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

TEST_F(RuntimeTexts, SoundLoopEnd)
{
    // The procedure stays on the root after this run ends, which lets the later run call it. TItem
    // answers snd_stop natively and records it, while ended and snd_count are ordinary variables,
    // so calls holds a single entry.
    run(root, "void OnSoundLoopEnd() { ended = snd_count; }");
    root->setVar("snd_count", "3");
    run(root, "snd_stop=5;OnSoundLoopEnd();");
    EXPECT_EQ(root->calls, (std::vector<std::string>{"set snd_stop:5"}));
    EXPECT_EQ(textOf(root->getVar("ended")), "3");
    EXPECT_TRUE(printed().empty());
}

TEST_F(RuntimeTexts, LoadCalls)
{
    VREFT<TItem> window(new TItem());
    // The root now answers the name window with this object. A bare load reaches the root and
    // window.load reaches the other, and each keeps its own list of calls.
    root->setWindow(window.get());
    run(root, "load(\"a.gml\")");
    run(root, "window.load(\"p\")");
    EXPECT_EQ(root->calls, (std::vector<std::string>{"load:a.gml"}));
    EXPECT_EQ(window->calls, (std::vector<std::string>{"load:p"}));
    EXPECT_TRUE(printed().empty());
}

TEST_F(RuntimeTexts, CountWithoutSemicolon)
{
    // The start value is a number object, so += must add: 3 + 12 = 15, where joining texts would
    // give 312.
    root->setVar("needdowncount", VREF(new LongObject(3L)).get());
    run(root, "needdowncount += 12\n");
    EXPECT_EQ(root->getVar("needdowncount")->to_long(), 15);
}

TEST_F(RuntimeTexts, ClassWithoutSpaceBeforeItsBody)
{
    run(root, "class guard item{ void think(){} }");
    ScrivoObject* g = ScrivoObject::newScrivoObject("t.gml", 1, "guard", root);
    ASSERT_NE(g, nullptr);
    // The two answers differ: IsCall tells that think was found and run, hasValue that its empty
    // body returned nothing.
    CFUNRESULT r = g->scriptprc("think");
    EXPECT_TRUE(r.IsCall());
    EXPECT_FALSE(r.hasValue());
    EXPECT_TRUE(printed().empty());
}

TEST_F(RuntimeTexts, UpdateScript)
{
    // The procedure the update script calls when all is done lives on the
    // object that runs it.
    run(root, "void loadallfile() { allloaded = 1; }");
    // Kept as it stands, with a line comment in non-ASCII text directly after a statement, which
    // the compiler has to skip up to the line end.
    const char* update = "new LoadSomeFileByThread\n"
                         "{\n"
                         "  var needdowncount=2;\n"
                         "  var downloadend=0;\n"
                         "  void OnDownLoadEnd(filename)\n"
                         "  {\n"
                         "      downloadend+=1;\n"
                         "      if (downloadend==needdowncount) loadallfile();//全部下载完成\n"
                         "  }\n"
                         "  loadbythread(\"$$/ui/a.gml\",\"OnDownLoadEnd\");\n"
                         "}\n";
    run(root, update, "update.gml");
    // The new statement makes the loader a child of the root. Its class name is registered with a
    // TItem, which is why the cast works and its calls can be read.
    ASSERT_EQ(root->node_size(), 1);
    auto* loader = dynamic_cast<TItem*>(root->node_getChild(0));
    ASSERT_NE(loader, nullptr);
    EXPECT_STREQ(loader->getLmlClassName(), "LoadSomeFileByThread");
    // The statement in the class body ran while the object was made. TItem only records
    // loadbythread and starts no thread, so the test itself plays the finished downloads below.
    EXPECT_EQ(loader->calls, (std::vector<std::string>{"loadbythread:$$/ui/a.gml,OnDownLoadEnd"}));

    // The loader's threads report each file; the second completes the set.
    // loadallfile is the loader's own native member, so it answers first.
    ARGS file("a.gml");
    EXPECT_TRUE(loader->scriptprc("OnDownLoadEnd", file).IsCall());
    // One of two files is in, 1 is not 2, so loadallfile is not called and the list still holds
    // just the loadbythread entry.
    EXPECT_EQ(loader->getVar("downloadend")->to_long(), 1);
    EXPECT_EQ(loader->calls.size(), 1u);
    EXPECT_TRUE(loader->scriptprc("OnDownLoadEnd", file).IsCall());
    EXPECT_EQ(loader->calls.back(), "loadallfile:");
    // The root's own loadallfile would have set allloaded; unset, it shows that the call stopped
    // at the loader.
    EXPECT_FALSE(root->getVar("allloaded"));
    EXPECT_TRUE(printed().empty());
}
} // namespace

// The program's registration unit: every class creates by its name, none is made twice.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/Component.h"
#include "TestSupport.h"
#include "winUI/CorvaneClasses.h"

// Compares TestManager()'s classes with CorvaneClassNames() from both sides: the first test looks
// up and creates from the list, the second walks the manager's own table and holds it against the
// list.
TEST(CorvaneClasses, EachCreatesByName)
{
    ASSERT_NE(TestManager(), nullptr);
    for (const char* name : CorvaneClassNames()) {
        SCOPED_TRACE(name);
        ComponentClassRecord* record = TestManager()->FindClass(name);
        // An ASSERT leaves the whole test, so names after the first one not found are not tried.
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->class_name, name);
        ComponentRecord* component = TestManager()->CreateComponent(name);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->component_class, record);
        // What gets deleted is the Component behind the record's head.owner, not the record
        // itself.
        delete static_cast<Component*>(component->head.owner);
    }
}

TEST(CorvaneClasses, NoneTwice)
{
    std::set<std::string> seen;
    size_t count = 0;
    PointerList<ComponentClassRecord>& classes = TestManager()->Classes();
    for (int i = 0; i < classes.Count(); ++i) {
        ComponentClassRecord* record = *classes.At(i);
        SCOPED_TRACE(record->class_name);
        EXPECT_TRUE(seen.insert(record->class_name).second) << "registered twice";
        ++count;
    }
    // Equal counts alone could hide a swap: a list of A, B against classes A, C gives 2 and 2, and
    // only the loop below misses B.
    EXPECT_EQ(count, CorvaneClassNames().size()) << "the manager holds exactly the listed classes";
    for (const char* name : CorvaneClassNames())
        EXPECT_EQ(seen.count(name), 1u) << name;
}

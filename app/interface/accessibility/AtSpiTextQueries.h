#pragma once

namespace tovrin::interface {

// Once Qt's AT-SPI bridge runs, answers in its place the text queries that it answers at the cost
// of the offsets asked rather than of the text (the extents of a range, walked offset by offset)
// or never (the ranges inside a box): each costs what the text holds. A call whose arguments are
// not those its method declares is refused at once, where the bridge would read past them.
// Every other call goes to the bridge as before. False while the bridge has no objects on the bus
// yet. Not while the bus hands a call to the bridge: call it between two calls.
bool answerTextQueriesBeforeTheBridge();

}

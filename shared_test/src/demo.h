// Demonstration routines of shared_test: an indexed container over frame
// data, and Unix-socket servers and clients on the daemon socket path.
#ifndef HX420_SHARED_TEST_DEMO_H
#define HX420_SHARED_TEST_DEMO_H

#include <ostream>
#include <string>

#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

namespace ostrel {

// Sequence number and command code of one frame.
struct T_LastFrameData {
  unsigned short m_SeqNum;
  unsigned short m_Cmd;
};

// "SeqNum: <n>, Cmd: <n> " and a line end.
std::ostream& operator<<(std::ostream& os, const T_LastFrameData& data);

struct T_TagSeqNum {};
struct T_TagCmd {};
struct T_KeyComposite
    : boost::multi_index::composite_key<
          T_LastFrameData, boost::multi_index::member<T_LastFrameData, unsigned short, &T_LastFrameData::m_Cmd>,
          boost::multi_index::member<T_LastFrameData, unsigned short, &T_LastFrameData::m_SeqNum>> {};

typedef boost::multi_index::multi_index_container<
    T_LastFrameData,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<
            boost::multi_index::tag<T_TagSeqNum>,
            boost::multi_index::member<T_LastFrameData, unsigned short, &T_LastFrameData::m_SeqNum>>,
        boost::multi_index::ordered_non_unique<
            boost::multi_index::tag<T_TagCmd>,
            boost::multi_index::member<T_LastFrameData, unsigned short, &T_LastFrameData::m_Cmd>>,
        boost::multi_index::ordered_non_unique<T_KeyComposite>>>
    T_LastFrameDataContainer;

// Registry key "multi": fills the container and lists it by sequence number
// and by command code; the argument is not used.
void TestMultiIndex(std::string argument);

// One exchange on an accepted connection: prints the client's message and
// answers "hello from the server". Returns 0.
int connection_handler(int fd);
// A plain server on the daemon socket path, serving until accept fails, and
// a plain client that sends one greeting. Each returns 0, or 1 on failure.
// The server takes the place of a stale socket file only: where another
// server listens, or a file that is no socket lies, its bind fails. Neither
// is ended by a peer that has gone (SIGPIPE).
int server();
int client();

// The same on the library's socket classes, with framed strings: a server
// that prints each request and answers "Answer", forever ("Error" when a wait
// for a client fails), and a client that sends one JSON request and prints
// the answer. Socket errors leave them as the socket classes throw them.
void ClassServer();
int ClassClient();

}  // namespace ostrel

#endif

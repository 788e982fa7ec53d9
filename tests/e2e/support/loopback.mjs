// The life of a stand-in server on the loopback: `listen()` takes a free port and answers it,
// `close()` ends the connections still open and then the server.
export function loopback(server) {
  return {
    listen: () => new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server.address().port))),
    close: () =>
      new Promise((ok) => {
        server.closeAllConnections?.();
        server.close(ok);
      }),
  };
}

#!/usr/bin/env python3
"""A TCP relay on 127.0.0.1 that delays every chunk by D milliseconds each
way, as a network with D ms of one-way latency would (a round trip costs
2 D). For the benchmarks, never the tests.

    delay-proxy.py LISTEN_PORT TARGET_PORT DELAY_MS

Every connection to 127.0.0.1:LISTEN_PORT is relayed to
127.0.0.1:TARGET_PORT. A chunk read from one side is written to the other
D ms after it arrived, whatever came before it: the delay adds latency, not
a limit on throughput. The end of one side's stream is passed on after the
same delay. Runs until it is killed.
"""
import asyncio
import sys


async def relay(reader, writer, delay):
    loop = asyncio.get_running_loop()
    if delay <= 0:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    else:
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    return
                writer.write(data)
                await writer.drain()

        sender = asyncio.create_task(deliver())
        while True:
            data = await reader.read(65536)
            queue.put_nowait((loop.time() + delay, data))
            if not data:
                break
        await sender
    if writer.can_write_eof():
        writer.write_eof()


async def connection(client_reader, client_writer, target_port, delay):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(relay(client_reader, server_writer, delay), relay(server_reader, client_writer, delay))
    except (ConnectionError, OSError):
        pass
    finally:
        for w in (client_writer, server_writer):
            w.close()


async def main() -> None:
    listen_port, target_port, delay_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    delay = delay_ms / 1000.0
    server = await asyncio.start_server(lambda r, w: connection(r, w, target_port, delay), "127.0.0.1", listen_port,
                                        backlog=256)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(main())

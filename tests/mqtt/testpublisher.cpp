// A gateway in a process of its own, for the tests that kill it: publishes
// a poll of module "dead" every 20 ms to 127.0.0.1:PORT under PREFIX until
// it is killed, and says "connected" on stdout once it is.
#include "mqttpublisher.h"
#include "readingmessages.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: mqtt-testpub PORT PREFIX\n");
        return 2;
    }
    QString error;
    const auto url = MqttUrl::parse(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(args[1], args[2]), &error);
    if (!url) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    MqttPublisher publisher(*url, MqttPublisher::Options{});
    QObject::connect(&publisher, &MqttPublisher::stateChanged, [](MqttPublisher::State state, const QString &) {
        if (state == MqttPublisher::State::Connected) {
            std::printf("connected\n");
            std::fflush(stdout);
        }
    });
    if (!publisher.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    ReadingMessages messages(url->prefix, QStringLiteral("test"), false);
    quint64 sequence = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        PublishedPoll poll;
        poll.sequence = ++sequence;
        poll.time = QDateTime::currentDateTime();
        poll.station = 1;
        poll.moduleId = QStringLiteral("dead");
        poll.channel[0] = PublishedChannel::value(215);
        poll.channel[1] = PublishedChannel::value(-42);
        poll.outcome = QStringLiteral("ok");
        publisher.publish(messages.poll(poll));
    });
    timer.start(20);
    return app.exec();
}

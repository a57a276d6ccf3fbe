import java.io.FileOutputStream;
import java.io.OutputStreamWriter;
import java.io.PrintStream;
import java.io.Writer;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Paths;

// A stand-in for the game: writes its pid, the JVM options, the class path and
// its arguments to report.txt in its working folder (the instance folder), its
// environment to environment.txt, then behaves as scenario.txt says.
public class Game {
    public static void main(String[] args) throws Exception {
        String pid = ManagementFactory.getRuntimeMXBean().getName().split("@")[0];
        try (Writer w = new OutputStreamWriter(new FileOutputStream("report.txt"), "UTF-8")) {
            w.write(pid + "\n");
            for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) w.write(a + "\n");
            w.write("cp=" + System.getProperty("java.class.path") + "\n");
            for (String a : args) w.write(a + "\n");
        }
        try (Writer w = new OutputStreamWriter(new FileOutputStream("environment.txt"), "UTF-8")) {
            for (java.util.Map.Entry<String, String> e : System.getenv().entrySet()) {
                w.write(e.getKey() + "=" + e.getValue() + "\n");
            }
        }
        String scenario = "ok";
        if (Files.exists(Paths.get("scenario.txt"))) {
            scenario = new String(Files.readAllBytes(Paths.get("scenario.txt")), "UTF-8").trim();
        }
        PrintStream out = System.out;
        String token = "";
        for (int i = 0; i + 1 < args.length; i++) if (args[i].equals("--accessToken")) token = args[i + 1];
        out.write(new byte[] {(byte) 0xff, (byte) 0xfe, 'x', '\n'});
        out.println("[00:00:00] [main/INFO]: Session token " + token);
        if (scenario.equals("silent")) {
            Thread.sleep(60000);
            return;
        }
        out.println("[00:00:00] [main/INFO]: Setting user: Steve");
        if (scenario.equals("crash")) {
            out.println("[00:00:01] [main/ERROR]: Something broke");
            out.flush();
            System.exit(1);
        }
        if (scenario.equals("flood")) {
            for (int i = 0; i < 200000; i++) out.println("[00:00:01] [Render thread/INFO]: line " + i);
        }
        out.println("[00:00:01] [Render thread/INFO]: Backend library: LWJGL version 3.3.3-snapshot");
        out.println("[00:00:02] [Render thread/INFO]: OpenAL initialized on device Fake");
        out.println("[00:00:02] [Render thread/INFO]: Created: 1024x512x4 minecraft:textures/atlas/blocks.png-atlas");
        out.flush();
        Thread.sleep(scenario.equals("linger") ? 60000 : 500);
    }
}

import java.io.FileOutputStream;

// A stand-in for authlib-injector: records the argument it was loaded with.
public class Agent {
    public static void premain(String arg) throws Exception {
        try (FileOutputStream out = new FileOutputStream("agent.txt")) {
            out.write(String.valueOf(arg).getBytes("UTF-8"));
        }
    }
}

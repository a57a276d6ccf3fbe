package net.neoforged.fakeinstaller;

import fake.Script;
import java.io.File;

public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 2 || !args[0].equals("--installClient")) {
            System.out.println("would open a window");
            System.exit(2);
        }
        for (String line : Script.lines(Main.class)) {
            System.out.println(line);
        }
        Script.installVersion(Main.class, new File(args[1]), null);
        System.exit(Integer.parseInt(Script.setting(Main.class, "exit.txt", "0")));
    }
}

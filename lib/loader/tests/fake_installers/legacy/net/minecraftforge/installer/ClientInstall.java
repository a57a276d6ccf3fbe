package net.minecraftforge.installer;

import com.google.common.base.Predicate;
import fake.Script;
import java.io.File;
import java.io.IOException;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class ClientInstall {
    public boolean run(File target, Predicate<String> optionals) throws IOException {
        if (!ServerInstall.headless || !optionals.apply("anything")) {
            System.out.println("would open a window");
            return false;
        }
        String profile = Script.resource(ClientInstall.class, "/install_profile.json");
        Matcher targetId = Pattern.compile("\"target\"\\s*:\\s*\"([^\"]*)\"").matcher(profile);
        if (!targetId.find()) {
            return false;
        }
        for (String line : Script.lines(ClientInstall.class)) {
            System.out.println(line);
        }
        Script.installVersion(ClientInstall.class, target, targetId.group(1));
        return true;
    }
}
